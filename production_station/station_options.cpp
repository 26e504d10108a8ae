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

namespace orvel::station {

std::string HelpText() {
    return "Uso: orvel-station [--ports all|NOME,...] [--profile ARQUIVO.orvcfg] [--record ARQUIVO.csv]\n"
           "                   [--once] [--rotaval] [--window]\n"
           "\n"
           "Estação de produção do OrvelTool: atende várias unidades ao mesmo tempo, no terminal\n"
           "ou, com --window, numa janela com um quadro por porta.\n"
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
           "  --record ARQUIVO       registro CSV, uma linha por unidade, sempre acrescentada\n"
           "                         (padrão: orvel-station-AAAAMMDD.csv na pasta atual, data UTC)\n"
           "  --once                 atende as unidades presentes agora, espera todas e termina\n"
           "  --rotaval              conferência e reparo no modo Rotaval (ignorado com --profile)\n"
           "  --window               abre a janela da estação: um quadro por porta, os totais do\n"
           "                         turno, o perfil, o registro, Iniciar e Parar; com alguma das\n"
           "                         opções acima começa a atender logo, sem elas espera Iniciar\n"
           "  -h, --help             mostra esta ajuda\n"
           "  --version              mostra a versão\n"
           "\n"
           "Sem --once a estação roda até Ctrl+C ou SIGTERM: nenhuma unidade nova é começada, as\n"
           "em andamento são interrompidas (a unidade fica com a configuração anterior) e o\n"
           "registro guarda todas as linhas.\n"
           "\n"
           "Saída: 0 todas as unidades OK, 1 alguma com ERRO, 2 uso incorreto (nada foi feito).\n";
}

std::variant<StationOptions, std::string> ParseStationOptions(const QStringList& arguments,
                                                              std::chrono::system_clock::time_point today) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption ports(QStringLiteral("ports"), {}, QStringLiteral("list"));
    const QCommandLineOption profile(QStringLiteral("profile"), {}, QStringLiteral("file"));
    const QCommandLineOption record(QStringLiteral("record"), {}, QStringLiteral("file"));
    const QCommandLineOption once(QStringLiteral("once"));
    const QCommandLineOption rotaval(QStringLiteral("rotaval"));
    const QCommandLineOption window(QStringLiteral("window"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOptions({ports, profile, record, once, rotaval, window, help, version});
    if (!parser.parse(arguments)) return parser.errorText().toStdString();

    StationOptions options;
    options.help = parser.isSet(help);
    options.version = parser.isSet(version);
    if (options.help || options.version) return options;
    if (!parser.positionalArguments().isEmpty())
        return "argumento inesperado: " + parser.positionalArguments().first().toStdString();
    for (const auto* single : {&ports, &profile, &record})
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
        const std::time_t now = std::chrono::system_clock::to_time_t(today);
        std::tm utc{};
        gmtime_r(&now, &utc);
        char name[64];
        std::strftime(name, sizeof name, "orvel-station-%Y%m%d.csv", &utc);
        options.record = name;
    }
    options.once = parser.isSet(once);
    options.rotaval = parser.isSet(rotaval);
    options.window = parser.isSet(window);
    for (const auto* given : {&ports, &profile, &record, &once, &rotaval}) options.runGiven |= parser.isSet(*given);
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
    return RecordProblem(options.record);
}

std::optional<std::string> CheckStationProfile(const std::string& path) { return ProfileProblem(path); }

std::optional<std::string> CheckStationRecord(const std::string& path) { return RecordProblem(path); }

}  // namespace orvel::station
