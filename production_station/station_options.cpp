#include "production_station/station_options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <system_error>

#include "config/profile_file.h"
#include "history/unit_history.h"

namespace orvel::station {

std::string HelpText() {
    return "Uso: orvel-station [--ports all|NOME,...] [--profile ARQUIVO.orvcfg] [--record ARQUIVO.csv]\n"
           "                   [--once] [--rotaval]\n"
           "\n"
           "Estação de produção do OrvelTool: atende várias unidades ao mesmo tempo, sem janela.\n"
           "Em cada porta onde uma unidade responde, faz o caminho automático da janela:\n"
           "identifica, atualiza o firmware quando preciso, lê a configuração e a confere e\n"
           "repara (ou, com --profile, grava o perfil quando a da unidade for diferente).\n"
           "Toda gravação é conferida byte a byte. Cada unidade atendida dá uma linha no registro.\n"
           "Cada unidade posta numa porta vigiada é atendida uma vez, também a que for posta no\n"
           "lugar de outra ainda em atendimento; a linha de uma unidade pronta diz \"retire\"\n"
           "enquanto ela estiver na porta.\n"
           "\n"
           "Opções:\n"
           "  --ports all|NOME,...   portas a vigiar: todas onde uma unidade pode aparecer (padrão:\n"
           "                         dispositivos seriais USB e ligações a pseudoterminais), ou os\n"
           "                         nomes da lista de portas da janela, separados por vírgula (um\n"
           "                         caminho é usado como está)\n"
           "  --profile ARQUIVO      grava esta configuração (.orvcfg) em cada unidade cuja\n"
           "                         configuração for diferente dela\n"
           "  --record ARQUIVO       registro CSV, uma linha por unidade, sempre acrescentada\n"
           "                         (padrão: orvel-station-AAAAMMDD.csv na pasta atual, data UTC)\n"
           "  --once                 atende as unidades presentes agora, espera todas e termina\n"
           "  --rotaval              conferência e reparo no modo Rotaval (não se usa com --profile)\n"
           "  -h, --help             mostra esta ajuda\n"
           "  --version              mostra a versão\n"
           "\n"
           "Numa porta indicada em --ports onde nenhuma unidade responde, a linha e o registro\n"
           "dizem \"nenhuma unidade respondeu\". Com --ports all, uma porta sem unidade fica em\n"
           "silêncio, e uma que não pode ser aberta dá só um aviso.\n"
           "\n"
           "Sem --once a estação roda até Ctrl+C ou SIGTERM: nenhuma unidade nova é começada, as\n"
           "em andamento são interrompidas (a unidade fica com a configuração anterior) e o\n"
           "registro guarda todas as linhas. Um segundo Ctrl+C termina os processos na hora.\n"
           "\n"
           "Saída: 0 todas as unidades OK, 1 alguma com ERRO (ou linha do registro não gravada),\n"
           "2 uso incorreto (nada foi feito), 3 nenhuma unidade respondeu numa porta indicada,\n"
           "130 interrompida por Ctrl+C (SIGINT), 143 por SIGTERM.\n";
}

std::variant<StationOptions, std::string> ParseStationOptions(const QStringList& arguments,
                                                              std::chrono::system_clock::time_point today) {
    // Read here rather than by QCommandLineParser, whose complaints are in English.
    enum class Kind { Flag, Value };
    struct Known {
        const char* name;
        Kind kind;
    };
    static const Known kKnown[] = {{"ports", Kind::Value}, {"profile", Kind::Value}, {"record", Kind::Value},
                                   {"once", Kind::Flag},   {"rotaval", Kind::Flag}, {"h", Kind::Flag},
                                   {"help", Kind::Flag},   {"version", Kind::Flag}};
    std::map<std::string, std::vector<std::string>> given;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const std::string argument = arguments[i].toStdString();
        if (argument.size() < 2 || argument[0] != '-' || argument == "--") {
            if (argument == "--" && i + 1 < arguments.size())
                return "argumento inesperado: " + arguments[i + 1].toStdString();
            if (argument == "--") continue;
            return "argumento inesperado: " + argument;
        }
        // --name, -name, --name=value
        std::string name = argument.substr(argument[1] == '-' ? 2 : 1);
        std::optional<std::string> value;
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const auto known = std::find_if(std::begin(kKnown), std::end(kKnown),
                                        [&name](const Known& k) { return name == k.name; });
        if (known == std::end(kKnown)) return "opção desconhecida: " + argument;
        const std::string shown = (name == "h" ? "-" : "--") + name;
        if (known->kind == Kind::Flag) {
            if (value) return shown + " não leva valor";
            given[name].emplace_back();
            continue;
        }
        if (!value) {
            // An option where its value should be means the value was forgotten.
            if (i + 1 >= arguments.size() || (arguments[i + 1].size() > 1 && arguments[i + 1].startsWith('-')))
                return shown + " precisa de um valor";
            value = arguments[++i].toStdString();
        }
        given[name].push_back(*value);
    }
    auto isSet = [&given](const char* name) { return given.contains(name); };
    auto valueOf = [&given](const char* name) { return given.contains(name) ? given[name].back() : std::string(); };

    StationOptions options;
    options.help = isSet("help") || isSet("h");
    options.version = isSet("version");
    if (options.help || options.version) return options;
    for (const char* single : {"ports", "profile", "record"})
        if (isSet(single) && given[single].size() > 1) return "--" + std::string(single) + " dado mais de uma vez";

    if (isSet("ports")) {
        const QString list = QString::fromStdString(valueOf("ports")).trimmed();
        if (list != QLatin1String("all")) {
            options.allPorts = false;
            for (const QString& name : list.split(QLatin1Char(','))) {
                const std::string trimmed = name.trimmed().toStdString();
                if (trimmed.empty()) return "--ports: nome de porta vazio em \"" + list.toStdString() + "\"";
                if (std::find(options.ports.begin(), options.ports.end(), trimmed) == options.ports.end())
                    options.ports.push_back(trimmed);
            }
        }
    }
    options.profile = valueOf("profile");
    if (isSet("profile") && options.profile.empty()) return "--profile: nome de arquivo vazio";
    options.record = valueOf("record");
    if (isSet("record") && options.record.empty()) return "--record: nome de arquivo vazio";
    if (options.record.empty()) {
        const std::time_t now = std::chrono::system_clock::to_time_t(today);
        std::tm utc{};
        gmtime_r(&now, &utc);
        char name[64];
        std::strftime(name, sizeof name, "orvel-station-%Y%m%d.csv", &utc);
        options.record = name;
    }
    options.once = isSet("once");
    options.rotaval = isSet("rotaval");
    // The profile is written as it is; a mode of the check and repair has nothing to act on.
    if (options.rotaval && !options.profile.empty())
        return "--rotaval não se usa com --profile: o perfil é gravado como está";
    return options;
}

bool IsPortPath(const std::string& name) { return name.find('/') != std::string::npos; }

bool IsUnitPort(const PortInfo& details, bool ptyLink, const std::string& identity) {
    return ptyLink || details.vendorId.has_value() || identity.find(" usb=") != std::string::npos;
}

namespace {

std::optional<std::string> RecordProblem(const std::string& path) {
    const int existing = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (existing >= 0) {
        ::close(existing);
        return std::nullopt;
    }
    if (errno != ENOENT) return "o registro " + path + " não pode ser gravado: " + std::strerror(errno);
    // A trial file, removed at once: the record appears with its first line.
    const int trial = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (trial < 0) return "o registro " + path + " não pode ser gravado: " + std::strerror(errno);
    ::close(trial);
    ::unlink(path.c_str());
    return std::nullopt;
}

}  // namespace

namespace {

std::string WhyNotWritable(int error) {
    switch (error) {
        case ENOTDIR: return "parte do caminho não é uma pasta";
        case ENOENT: return "a pasta não pôde ser criada";
        case EACCES:
        case EPERM: return "sem permissão para gravar nela";
        case EROFS: return "o disco só permite leitura";
        case ENOSPC: return "disco cheio";
        case EDQUOT: return "cota de disco esgotada";
        default: return std::generic_category().message(error);
    }
}

}  // namespace

std::optional<std::string> HistoryProblem(const std::string& root) {
    if (root.empty()) return "a pasta do histórico das unidades é desconhecida (defina HOME ou XDG_DATA_HOME)";
    // Where each unit's child keeps the unit's configuration before it writes over it: a
    // folder that cannot be written would fail every unit after its firmware. Made as the
    // first unit would make it; what a trial file says is the reason.
    const std::string units = root + "/units";
    [[maybe_unused]] const auto made = MakeFolders(units);
    for (const std::string& folder : {root, units}) {
        std::string trial = folder + "/.orvel-station-XXXXXX";
        const int fd = ::mkstemp(trial.data());
        if (fd < 0)
            return "a pasta do histórico das unidades " + folder + " não pode ser gravada: " + WhyNotWritable(errno);
        ::close(fd);
        ::unlink(trial.c_str());
    }
    return std::nullopt;
}

std::optional<std::string> CheckStationInput(const StationOptions& options, const std::vector<std::string>& listed,
                                             const std::string& historyRoot) {
    if (!options.profile.empty()) {
        const auto profile = ReadProfile(options.profile);
        if (const auto* problem = std::get_if<std::string>(&profile)) return *problem;
    }
    if (!options.allPorts) {
        for (const std::string& name : options.ports) {
            if (IsPortPath(name)) {
                struct stat info {};
                if (::stat(name.c_str(), &info) != 0) return "porta desconhecida: " + name;
            } else if (std::find(listed.begin(), listed.end(), name) == listed.end()) {
                return "porta desconhecida: " + name;
            }
        }
    }
    if (auto problem = RecordProblem(options.record)) return problem;
    return HistoryProblem(historyRoot);
}

}  // namespace orvel::station
