#include "production_station/station_options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "config/config_file.h"
#include "history/unit_history.h"

namespace orvel::station {

std::string HelpText() {
    const std::string defaultRecord = record::DefaultRecordPath();
    return "Uso: orvel-station [--ports all|NOME,...] [--profile ARQUIVO.orvcfg] [--record REGISTRO]\n"
           "                   [--operator NOME] [--once] [--rotaval]\n"
           "     orvel-station --report [--record REGISTRO] [--since DATA] [--until DATA]\n"
           "                   [--unit ID] [--csv]\n"
           "\n"
           "Estação de produção do OrvelTool: atende várias unidades ao mesmo tempo, sem janela.\n"
           "Em cada porta onde uma unidade responde, faz o caminho automático da janela:\n"
           "identifica, atualiza o firmware quando preciso, lê a configuração e a confere e\n"
           "repara (ou, com --profile, grava o perfil quando a da unidade for diferente).\n"
           "Toda gravação é conferida byte a byte. Cada unidade atendida dá uma linha no registro.\n"
           "Uma porta já atendida só é atendida de novo depois que a unidade for desconectada.\n"
           "\n"
           "Opções:\n"
           "  --ports all|NOME,...   portas a vigiar: todas (padrão) ou os nomes da lista de portas\n"
           "                         da janela, separados por vírgula (um caminho é usado como está)\n"
           "  --profile ARQUIVO      grava esta configuração (.orvcfg) em cada unidade cuja\n"
           "                         configuração for diferente dela\n"
           "  --record REGISTRO      onde fica o registro, uma linha por unidade atendida:\n"
           "                         ARQUIVO.csv (sempre acrescentado), ARQUIVO.sqlite ou .db, ou\n"
           "                         postgresql://USUÁRIO@SERVIDOR/BANCO, compartilhado pela linha\n"
           "                         (senha em ~/.pgpass ou PGPASSFILE)\n"
           "                         padrão: " + (defaultRecord.empty() ? std::string("orvel-station.sqlite na pasta de dados") : defaultRecord) + "\n"
           "  --operator NOME        operador registrado em cada linha (padrão: o usuário)\n"
           "  --once                 atende as unidades presentes agora, espera todas e termina\n"
           "  --rotaval              conferência e reparo no modo Rotaval (ignorado com --profile)\n"
           "  -h, --help             mostra esta ajuda\n"
           "  --version              mostra a versão\n"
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
           "registro guarda todas as linhas.\n"
           "\n"
           "Saída: 0 todas as unidades OK, 1 alguma com ERRO, 2 uso incorreto (nada foi feito),\n"
           "4 linhas ficaram na fila local (a mensagem diz onde; irão na próxima execução).\n";
}

std::variant<StationOptions, std::string> ParseStationOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption ports(QStringLiteral("ports"), {}, QStringLiteral("list"));
    const QCommandLineOption profile(QStringLiteral("profile"), {}, QStringLiteral("file"));
    const QCommandLineOption record(QStringLiteral("record"), {}, QStringLiteral("file"));
    const QCommandLineOption once(QStringLiteral("once"));
    const QCommandLineOption rotaval(QStringLiteral("rotaval"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption operatorName(QStringLiteral("operator"), {}, QStringLiteral("name"));
    const QCommandLineOption report(QStringLiteral("report"));
    const QCommandLineOption since(QStringLiteral("since"), {}, QStringLiteral("date"));
    const QCommandLineOption until(QStringLiteral("until"), {}, QStringLiteral("date"));
    const QCommandLineOption unit(QStringLiteral("unit"), {}, QStringLiteral("id"));
    const QCommandLineOption csv(QStringLiteral("csv"));
    parser.addOptions({ports, profile, record, once, rotaval, help, version, operatorName, report, since, until, unit, csv});
    if (!parser.parse(arguments)) return parser.errorText().toStdString();

    StationOptions options;
    options.help = parser.isSet(help);
    options.version = parser.isSet(version);
    if (options.help || options.version) return options;
    if (!parser.positionalArguments().isEmpty())
        return "argumento inesperado: " + parser.positionalArguments().first().toStdString();
    for (const auto* single : {&ports, &profile, &record, &operatorName, &since, &until, &unit})
        if (parser.values(*single).size() > 1)
            return "--" + single->names().first().toStdString() + " dado mais de uma vez";

    if (parser.isSet(ports)) {
        const QString list = parser.value(ports).trimmed();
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
    options.profile = parser.value(profile).toStdString();
    if (parser.isSet(profile) && options.profile.empty()) return "--profile: nome de arquivo vazio";
    options.record = parser.value(record).toStdString();
    if (parser.isSet(record) && options.record.empty()) return "--record: nome de arquivo vazio";
    if (options.record.empty()) {
        options.record = record::DefaultRecordPath();
        if (options.record.empty()) return "--record: pasta de dados desconhecida (HOME não definido): dê --record";
    }
    auto source = record::ParseRecordSource(options.record);
    if (const auto* why = std::get_if<std::string>(&source)) return *why;
    options.recordSource = std::get<record::RecordSource>(source);
    options.operatorName = parser.value(operatorName).trimmed().toStdString();
    if (parser.isSet(operatorName) && options.operatorName.empty()) return "--operator: nome vazio";
    options.once = parser.isSet(once);
    options.rotaval = parser.isSet(rotaval);

    options.report = parser.isSet(report);
    options.reportRequest.since = parser.value(since).toStdString();
    options.reportRequest.until = parser.value(until).toStdString();
    options.reportRequest.unit = parser.value(unit).toStdString();
    options.reportRequest.csv = parser.isSet(csv);
    // The report serves no unit, and serving units makes no report: options of one are
    // refused with the other rather than ignored.
    if (options.report) {
        for (const auto* serving : {&ports, &profile, &operatorName, &once, &rotaval})
            if (parser.isSet(*serving))
                return "--" + serving->names().first().toStdString() + " não vale com --report";
        if (const auto filter = record::ReportFilter(options.reportRequest); std::holds_alternative<std::string>(filter))
            return std::get<std::string>(filter);
    } else {
        for (const auto* reporting : {&since, &until, &unit, &csv})
            if (parser.isSet(*reporting))
                return "--" + reporting->names().first().toStdString() + " só vale com --report";
    }
    return options;
}

bool IsPortPath(const std::string& name) { return name.find('/') != std::string::npos; }

namespace {

std::optional<std::string> ProfileProblem(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return "não foi possível ler o perfil " + path + ": " + std::strerror(errno);
    // One byte past an image is enough to tell a file that is too long; its size is told exactly.
    std::vector<uint8_t> bytes;
    bytes.reserve(kConfigImageSize);
    std::istreambuf_iterator<char> it(file), end;
    for (; it != end && bytes.size() <= kConfigImageSize; ++it) bytes.push_back(static_cast<uint8_t>(*it));
    struct stat info {};
    const uint64_t size = ::stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : bytes.size();
    if (S_ISDIR(info.st_mode)) return "não foi possível ler o perfil " + path + ": é uma pasta";
    if (const auto why = ConfigFileFault(bytes, size)) return InvalidConfigFileMessage(*why);
    return std::nullopt;
}

std::optional<std::string> RecordProblem(const record::RecordSource& source) {
    // The default record lives in the data folder, which a first run makes.
    if (source.location == record::DefaultRecordPath())
        if (const auto why = MakeFolders(HistoryRoot())) return "pasta de dados: " + *why;
    return record::FileRecordProblem(source);
}

}  // namespace

std::optional<std::string> CheckStationInput(const StationOptions& options, const std::vector<std::string>& listed) {
    if (!options.profile.empty())
        if (auto problem = ProfileProblem(options.profile)) return problem;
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
    return RecordProblem(options.recordSource);
}

}  // namespace orvel::station
