/*
 * Turns the command line into StationOptions and checks, before any unit is served, what the
 * options point at. ParseStationOptions first gathers every argument into a map from option name
 * to all its values. It then checks repeats, empty values and combinations in a fixed order,
 * reading the slot map file along the way; help and version return before any of it.
 * CheckStationInput then tries the profile, the named ports, the record and the unit-history
 * folder, returning the first problem found. CheckStationProfile and CheckStationRecord check one
 * field each, and every refusal is one line of text.
 */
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

// The default record is looked up on each call; when none is found, the text names the data folder
// in words instead of giving a path.
std::string HelpText() {
    const std::string defaultRecord = record::DefaultRecordPath();
    return "Uso: orvel-station [--ports all|NOME,...] [--slots ARQUIVO] [--profile ARQUIVO.orvcfg]\n"
           "                   [--record REGISTRO] [--operator NOME] [--once] [--rotaval] [--window]\n"
           "     orvel-station --report [--record REGISTRO] [--since DATA] [--until DATA]\n"
           "                   [--unit ID] [--csv]\n"
           "\n"
           "Estação de produção do OrvelTool: atende várias unidades ao mesmo tempo, no terminal\n"
           "ou, com --window, numa janela com um quadro por porta.\n"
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
           "                         caminho é usado como está); onde a porta tem nome estável,\n"
           "                         a unidade é seguida por ele quando reinicia noutro número\n"
           "  --slots ARQUIVO        vagas da bancada: uma linha RÓTULO=NOME por vaga (A1=pci-0000:\n"
           "                         00:14.0-usb-0:1.2:1.0), NOME um nome estável da pasta\n"
           "                         ORVEL_SERIAL_BY_PATH (padrão /dev/serial/by-path), da lista de\n"
           "                         portas ou um caminho; linhas vazias e com # são ignoradas. Só\n"
           "                         as vagas do mapa são vigiadas; a tela e o registro dizem o\n"
           "                         rótulo. Sem mapa, as portas com nome estável são vigiadas\n"
           "                         por ele, com a parte USB do nome como rótulo (1.2)\n"
           "  --profile ARQUIVO      grava esta configuração (.orvcfg) em cada unidade cuja\n"
           "                         configuração for diferente dela\n"
           "  --record REGISTRO      onde fica o registro, uma linha por unidade atendida:\n"
           "                         ARQUIVO.csv (sempre acrescentado), ARQUIVO.sqlite ou .db, ou\n"
           "                         postgresql://USUÁRIO@SERVIDOR/BANCO, compartilhado pela linha\n"
           "                         (senha em ~/.pgpass ou PGPASSFILE)\n"
           "                         padrão: " + (defaultRecord.empty() ? std::string("orvel-station.sqlite na pasta de dados") : defaultRecord) + "\n"
           "  --operator NOME        operador registrado em cada linha (padrão: o usuário)\n"
           "  --once                 atende as unidades presentes agora, espera todas e termina\n"
           "  --rotaval              conferência e reparo no modo Rotaval (não se usa com --profile)\n"
           "  --window               abre a janela da estação: um quadro por porta, os totais do\n"
           "                         turno e do dia, o perfil, o registro, Iniciar e Parar; com\n"
           "                         alguma das opções acima começa a atender logo, sem elas\n"
           "                         espera Iniciar\n"
           "  -h, --help             mostra esta ajuda\n"
           "  --version              mostra a versão\n"
           "\n"
           "Numa porta indicada em --ports onde nenhuma unidade responde, a linha e o registro\n"
           "dizem \"nenhuma unidade respondeu\". Com --ports all, uma porta sem unidade fica em\n"
           "silêncio, e uma que não pode ser aberta dá só um aviso.\n"
           "\n"
           "Relatório (--report), do registro de qualquer tipo; dias em hora local:\n"
           "  por dia e estação, unidades atendidas, OK, ERRO, rendimento, ciclo mediano e médio\n"
           "  e as falhas mais frequentes\n"
           "  --since DATA, --until DATA   só os dias de DATA em diante / até DATA (AAAA-MM-DD)\n"
           "  --unit ID              todos os trabalhos da unidade ID (24 dígitos hexadecimais,\n"
           "                         com ou sem espaços), em todas as bancadas, do mais antigo\n"
           "  --csv                  o mesmo em CSV, para uma planilha\n"
           "\n"
           "Se o registro não responder (servidor fora, rede cortada, disco cheio), as linhas\n"
           "esperam numa fila local e vão, na ordem, assim que ele voltar; a tela diz quantas\n"
           "estão atrasadas.\n"
           "\n"
           "Sem --once a estação roda até Ctrl+C ou SIGTERM: nenhuma unidade nova é começada, as\n"
           "em andamento são interrompidas (a unidade fica com a configuração anterior) e o\n"
           "registro guarda todas as linhas. Um segundo Ctrl+C termina os processos na hora.\n"
           "\n"
           "Saída: 0 todas as unidades OK, 1 alguma com ERRO, 2 uso incorreto (nada foi feito),\n"
           "3 nenhuma unidade respondeu numa porta indicada, 4 linhas ficaram na fila local do\n"
           "registro (a mensagem diz onde; irão na próxima execução), 130 interrompida por Ctrl+C\n"
           "(SIGINT), 143 por SIGTERM. Havendo mais de um caso, vale o primeiro desta ordem: 130 ou\n"
           "143, 4, 1, 3.\n";
}

std::variant<StationOptions, std::string> ParseStationOptions(const QStringList& arguments) {
    // Read here rather than by QCommandLineParser, whose complaints are in English.
    enum class Kind { Flag, Value };
    struct Known {
        const char* name;
        Kind kind;
    };
    // Names are given without their dashes. A Flag takes no value; a Value takes the text after
    // '=', or else the next argument. Any name outside this table is refused.
    static const Known kKnown[] = {
        {"ports", Kind::Value},  {"profile", Kind::Value}, {"record", Kind::Value}, {"operator", Kind::Value},
        {"once", Kind::Flag},    {"rotaval", Kind::Flag},  {"h", Kind::Flag},       {"help", Kind::Flag},
        {"version", Kind::Flag}, {"report", Kind::Flag},   {"since", Kind::Value},  {"until", Kind::Value},
        {"unit", Kind::Value},   {"csv", Kind::Flag},      {"slots", Kind::Value},  {"window", Kind::Flag}};
    // Every occurrence is kept, so repeats of single options can be refused below; a flag's
    // occurrence is an empty string.
    std::map<std::string, std::vector<std::string>> given;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const std::string argument = arguments[i].toStdString();
        // An argument is not an option when it has no leading '-', is a lone "-", or is "--". An
        // argument following "--" is refused as unexpected, so "--" passes only as the last
        // argument: "--once -- x" stops on x.
        if (argument.size() < 2 || argument[0] != '-' || argument == "--") {
            if (argument == "--" && i + 1 < arguments.size())
                return "argumento inesperado: " + arguments[i + 1].toStdString();
            if (argument == "--") continue;
            return "argumento inesperado: " + argument;
        }
        // --name, -name, --name=value
        std::string name = argument.substr(argument[1] == '-' ? 2 : 1);
        std::optional<std::string> value;
        // The value starts after the first '=', so "--ports=" gives an empty value, which the
        // checks below refuse.
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const auto known = std::find_if(std::begin(kKnown), std::end(kKnown),
                                        [&name](const Known& k) { return name == k.name; });
        if (known == std::end(kKnown)) return "opção desconhecida: " + argument;
        // This is how the option is named in messages: "-h" with one dash, the rest with two.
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
    // `contains` is checked before `given[name]`, so asking about an absent option adds no entry;
    // with several values, the last is used.
    auto valueOf = [&given](const char* name) { return given.contains(name) ? given[name].back() : std::string(); };

    StationOptions options;
    options.help = isSet("help") || isSet("h");
    options.version = isSet("version");
    // Help and version answer even on a command line that the later checks would refuse, such as
    // one with a record that cannot be parsed.
    if (options.help || options.version) return options;
    // Flags may be repeated; options that take a value may appear only once.
    for (const char* single : {"ports", "slots", "profile", "record", "operator", "since", "until", "unit"})
        if (isSet(single) && given[single].size() > 1) return "--" + std::string(single) + " dado mais de uma vez";

    // Only the exact text "all", with blanks around it dropped, leaves allPorts as the options
    // come; anything else is a list. Names are trimmed and kept once, in their first order: " a,
    // b,a" gives a, b. An empty item, as in "a,,b" or "--ports=", is refused.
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
    // Without --record the default path is used; an empty default is refused with a request for
    // --record.
    if (options.record.empty()) {
        options.record = record::DefaultRecordPath();
        if (options.record.empty()) return "--record: pasta de dados desconhecida (HOME não definido): dê --record";
    }
    // The record text is parsed here, so a bad location stops the station before any unit.
    auto source = record::ParseRecordSource(options.record);
    if (const auto* why = std::get_if<std::string>(&source)) return *why;
    options.recordSource = std::get<record::RecordSource>(source);
    // The name is trimmed, so a name made only of blanks is refused as empty.
    options.operatorName = QString::fromStdString(valueOf("operator")).trimmed().toStdString();
    if (isSet("operator") && options.operatorName.empty()) return "--operator: nome vazio";
    options.once = isSet("once");
    options.rotaval = isSet("rotaval");
    options.window = isSet("window");
    // runGiven is set by any option that shapes a run. --window is not among them, so "--window"
    // alone opens a window that waits for Iniciar instead of serving at once.
    for (const char* serving : {"ports", "slots", "profile", "record", "operator", "once", "rotaval"})
        options.runGiven |= isSet(serving);

    options.report = isSet("report");
    options.reportRequest.since = valueOf("since");
    options.reportRequest.until = valueOf("until");
    options.reportRequest.unit = valueOf("unit");
    options.reportRequest.csv = isSet("csv");
    // The report serves no unit, and serving units makes no report: options of one are
    // refused with the other rather than ignored.
    if (options.report) {
        // --record is allowed with --report, since it names the record the report reads. The
        // report's filter is checked now, so anything ReportFilter refuses fails before the report
        // runs.
        for (const char* serving : {"ports", "slots", "profile", "operator", "once", "rotaval", "window"})
            if (isSet(serving)) return "--" + std::string(serving) + " não vale com --report";
        if (const auto filter = record::ReportFilter(options.reportRequest); std::holds_alternative<std::string>(filter))
            return std::get<std::string>(filter);
        return options;
    }
    // The report's own options are refused without --report rather than ignored.
    for (const char* reporting : {"since", "until", "unit", "csv"})
        if (isSet(reporting)) return "--" + std::string(reporting) + " só vale com --report";
    // The profile is written as it is; a mode of the check and repair has nothing to act on.
    if (options.rotaval && !options.profile.empty())
        return "--rotaval não se usa com --profile: o perfil é gravado como está";
    // The map file is read and parsed while the options are parsed, so a missing file or a bad
    // line stops the station with its line-numbered reason.
    if (isSet("slots")) {
        // The map says which ports are watched.
        if (isSet("ports")) return "--slots não se usa com --ports: o mapa diz quais portas vigiar";
        options.slotsFile = valueOf("slots");
        if (options.slotsFile.empty()) return "--slots: nome de arquivo vazio";
        auto map = ReadSlotMap(options.slotsFile);
        if (const auto* why = std::get_if<std::string>(&map)) return *why;
        options.slotMap = std::get<std::vector<SlotBinding>>(std::move(map));
        options.allPorts = false;
    }
    return options;
}

// Any '/' makes a name a path, so a relative "pts/4" is used as a path and is not looked up in the
// port list.
bool IsPortPath(const std::string& name) { return name.find('/') != std::string::npos; }

namespace {

// The data folders are made first only for the default location, so a first run's record can be
// created there; any other location goes straight to FileRecordProblem.
std::optional<std::string> RecordProblem(const record::RecordSource& source) {
    // The default record lives in the data folder, which a first run makes.
    if (source.location == record::DefaultRecordPath())
        if (const auto why = MakeFolders(HistoryRoot())) return "pasta de dados: " + *why;
    return record::FileRecordProblem(source);
}

}  // namespace

namespace {

// Turns mkstemp's errno into the operator's words. ENOENT means the folder is still missing after
// MakeFolders, so it is reported as not made; other codes fall back to the system's message.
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

// The result of MakeFolders is not looked at: the trial files below say whether each folder can be
// written. The root is tried before units, so when both fail, the root is the one named.
std::optional<std::string> HistoryProblem(const std::string& root) {
    if (root.empty()) return "a pasta do histórico das unidades é desconhecida (defina HOME ou XDG_DATA_HOME)";
    // Where each unit's child keeps the unit's configuration before it writes over it: a
    // folder that cannot be written would fail every unit after its firmware. Made as the
    // first unit would make it; what a trial file says is the reason.
    const std::string units = root + "/units";
    [[maybe_unused]] const auto made = MakeFolders(units);
    for (const std::string& folder : {root, units}) {
        std::string trial = folder + "/.orvel-station-XXXXXX";
        // mkstemp replaces the X's in place (std::string::data is writable) and creates the file
        // exclusively; the file is closed and removed at once.
        const int fd = ::mkstemp(trial.data());
        if (fd < 0)
            return "a pasta do histórico das unidades " + folder + " não pode ser gravada: " + WhyNotWritable(errno);
        ::close(fd);
        ::unlink(trial.c_str());
    }
    return std::nullopt;
}

// Checks the profile, then the ports, the record and the history folder, and returns the first
// problem. Ports are checked only for a named list: a path must exist, and any other name must be
// in `listed`.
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
                // stat follows links, so a link whose target is gone counts as an unknown port.
                if (::stat(name.c_str(), &info) != 0) return "porta desconhecida: " + name;
            } else if (std::find(listed.begin(), listed.end(), name) == listed.end()) {
                return "porta desconhecida: " + name;
            }
        }
    }
    if (auto problem = RecordProblem(options.recordSource)) return problem;
    return HistoryProblem(historyRoot);
}

// Checks the profile alone, read with ReadProfile just as CheckStationInput reads it.
std::optional<std::string> CheckStationProfile(const std::string& path) {
    const auto profile = ReadProfile(path);
    if (const auto* problem = std::get_if<std::string>(&profile)) return *problem;
    return std::nullopt;
}

// Uses the same parse and check as the run's record, so a default location here also gets its data
// folders made.
std::optional<std::string> CheckStationRecord(const std::string& text) {
    auto source = record::ParseRecordSource(text);
    if (const auto* why = std::get_if<std::string>(&source)) return *why;
    return RecordProblem(std::get<record::RecordSource>(source));
}

}  // namespace orvel::station
