/*
 * Parses and runs the command-line doctor and support bundle, and prints the tool's help.
 * WantsToolCommand only scans for these option names so the entry point can choose this path.
 * ParseToolCommand then checks the whole command line. RunToolCommand(argc, argv) creates a
 * QCoreApplication and a DoctorContext only after parsing succeeds, then dispatches on the
 * command's kind. The doctor writes its report to out, and the bundle is collected, packed and
 * written atomically, with failures going to err; bad usage exits with kToolUsageExit before any
 * Qt object exists.
 */
#include "doctor/doctor_command.h"

#include <QCoreApplication>
#include <chrono>
#include <cstring>
#include <variant>

#include "doctor/doctor_context.h"
#include "doctor/support_bundle.h"
#include "platform/file_io.h"

namespace orvel {

namespace {

// rfind starting at position 0 can only match at index 0, so this tests for a prefix without
// searching the rest of the string.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// Any argument counts, not only the first, so a command line that mixes other options with one of
// these still returns true here and is left to ParseToolCommand.
bool WantsToolCommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--doctor" || a == "--support-bundle" || StartsWith(a, "--support-bundle=") || a == "--help" ||
            a == "-h")
            return true;
    }
    return false;
}

ToolCommandParse ParseToolCommand(const std::vector<std::string>& args) {
    ToolCommandParse result;
    bool doctor = false, bundle = false, help = false;
    std::optional<std::string> bundlePath, unit;
    // Starts at 1 to skip the program's name; the value lambda may advance i to consume the
    // following argument.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // "--name VALUE" or "--name=VALUE"
        const auto value = [&](const char* name) -> std::optional<std::string> {
            const std::string eq = std::string(name) + "=";
            if (StartsWith(a, eq.c_str())) return a.substr(eq.size());
            // The separate form takes the next argument only when it does not start with '-':
            // "--unit abc" consumes "abc" and the loop skips it, while "--unit --doctor" gives no
            // value and an error.
            if (i + 1 < args.size() && !StartsWith(args[i + 1], "-")) return args[++i];
            return std::nullopt;
        };
        if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--doctor") {
            doctor = true;
        } else if (a == "--support-bundle" || StartsWith(a, "--support-bundle=")) {
            bundle = true;
            bundlePath = value("--support-bundle");
            // "--support-bundle=" yields an empty string, which is rejected here just like a
            // missing value.
            if (!bundlePath || bundlePath->empty()) {
                result.error = "--support-bundle precisa do nome do arquivo (ARQUIVO.tar.gz)";
                return result;
            }
        } else if (a == "--unit" || StartsWith(a, "--unit=")) {
            unit = value("--unit");
            // "--unit=" passes this check with an empty string; ParseUnitCode decides on it below.
            if (!unit) {
                result.error = "--unit precisa do identificador da unidade";
                return result;
            }
        } else {
            result.error = "opção desconhecida: " + a;
            return result;
        }
    }
    ToolCommand command;
    // Help is checked before the combination rules, so it wins even over conflicting options;
    // command keeps its default kind, Help.
    if (help) {
        result.command = command;
        return result;
    }
    if (doctor && bundle) {
        result.error = "--doctor e --support-bundle não vão juntos";
        return result;
    }
    if (unit && !bundle) {
        result.error = "--unit só vale com --support-bundle";
        return result;
    }
    if (doctor) {
        command.kind = ToolCommand::Kind::Doctor;
    } else {
        command.kind = ToolCommand::Kind::SupportBundle;
        command.bundlePath = *bundlePath;
        if (unit) {
            // unitCode receives ParseUnitCode's result, not the raw argument text.
            const auto code = ParseUnitCode(*unit);
            if (!code) {
                result.error = "--unit: o identificador tem 24 dígitos hexadecimais, como o painel de produção o mostra";
                return result;
            }
            command.unitCode = *code;
        }
    }
    result.command = command;
    return result;
}

std::string ToolUsage() {
    return R"(Uso: OrvelTool                       abre a janela
     OrvelTool --doctor
     OrvelTool --support-bundle ARQUIVO.tar.gz [--unit ID]
     OrvelTool --headless --port NOME [--profile ARQUIVO.orvcfg] [--rotaval]

Ferramenta do técnico para a unidade Orvel: reconhece a unidade ligada por USB,
atualiza o firmware, lê, confere, edita e grava a configuração.

Opções:
  --doctor               diagnóstico, uma linha por item com a correção: cada
                         porta serial (se este usuário pode abri-la e, se não,
                         por quê; quem a ocupa), ModemManager, brltty, links
                         antigos, a pasta do histórico e o firmware incluído.
                         Saída: 0 nada impede o uso de uma unidade, 1 algo
                         impede.
  --support-bundle ARQUIVO
                         grava um pacote para o suporte (.tar.gz): diagnóstico,
                         versões e portas, sem pasta pessoal, usuário,
                         computador nem senhas (veja o README). Saída: 0
                         gravado, 1 não.
  --unit ID              com --support-bundle: junta a última cópia da
                         configuração e as linhas do registro de serviço da
                         unidade ID (24 dígitos hexadecimais)
  --headless             uma unidade sem janela (OrvelTool --headless --help)
  -h, --help             mostra esta ajuda

Na janela, o menu do registro (botão direito) tem "Diagnóstico..." e
"Gerar pacote de suporte...". Uso incorreto: saída 2.
)";
}

int RunToolCommand(const ToolCommand& command, const DoctorContext& context, std::FILE* out, std::FILE* err) {
    switch (command.kind) {
        case ToolCommand::Kind::Help:
            std::fputs(ToolUsage().c_str(), out);
            return 0;
        case ToolCommand::Kind::Doctor: {
            const DoctorReport report = RunDoctor(context.inputs());
            std::fputs(report.Text().c_str(), out);
            // Only a blocking report gives exit 1; warnings alone still exit 0.
            return report.Blocking() ? 1 : 0;
        }
        case ToolCommand::Kind::SupportBundle: {
            BundleRequest request = context.Request();
            request.unitCode = command.unitCode;
            // A single time point from the doctor inputs names the bundle's folder and is passed
            // to the packer, so both share one timestamp.
            const auto now = request.doctor.now;
            const std::vector<BundleFile> files = CollectBundleFiles(request);
            const auto packed = PackTarGz(BundleFolderName(now), files, now);
            // PackTarGz returns either an error text or the archive bytes; the string alternative
            // means failure, and nothing is written.
            if (const auto* why = std::get_if<std::string>(&packed)) {
                std::fprintf(err, "OrvelTool --support-bundle: não foi possível gerar o pacote: %s\n", why->c_str());
                return 1;
            }
            // WriteFileAtomically returns an error text on failure and an empty optional on
            // success.
            if (const auto why = WriteFileAtomically(command.bundlePath, std::get<std::vector<uint8_t>>(packed))) {
                std::fprintf(err, "OrvelTool --support-bundle: não foi possível gravar %s: %s\n",
                             command.bundlePath.c_str(), why->c_str());
                return 1;
            }
            std::string names;
            // Joins the bundle's file names with ", ", e.g. "a, b, c", for the confirmation line.
            for (const BundleFile& f : files) names += (names.empty() ? "" : ", ") + f.name;
            std::fprintf(out, "Pacote de suporte gravado em %s (%s).\n", command.bundlePath.c_str(), names.c_str());
            return 0;
        }
    }
    // Reached only if kind holds a value outside the enum.
    return kToolUsageExit;
}

int RunToolCommand(int argc, char* argv[]) {
    // argv is copied whole, so the program's name stays at index 0 as the parser expects.
    const ToolCommandParse parsed = ParseToolCommand(std::vector<std::string>(argv, argv + argc));
    if (!parsed.command) {
        std::fprintf(stderr, "OrvelTool: %s (veja OrvelTool --help)\n", parsed.error.c_str());
        return kToolUsageExit;
    }
    // Qt's port enumeration and version; no display.
    QCoreApplication app(argc, argv);
    DoctorContext context;
    return RunToolCommand(*parsed.command, context, stdout, stderr);
}

}  // namespace orvel
