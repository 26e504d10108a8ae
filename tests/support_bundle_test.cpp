// The support bundle: what goes in, that nothing personal or secret does, and the archive
// as tar and gzip read it.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "doctor/support_bundle.h"
#include "doctor_fixture.h"
#include "history/unit_history.h"

namespace orvel::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUnit = "0000ABCD123456789ABCDEF0";
constexpr const char* kOtherUnit = "11112222333344445555AAAA";

struct Entry {
    std::string bytes;
    mode_t type = 0, perm = 0;
    la_int64_t uid = -1, gid = -1;
    std::string uname, gname;
};

// The archive as libarchive reads it back, by path; fails the test if it cannot be read.
std::map<std::string, Entry> ReadTarGz(const std::vector<uint8_t>& bytes) {
    std::map<std::string, Entry> entries;
    struct archive* a = archive_read_new();
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    EXPECT_EQ(archive_read_open_memory(a, bytes.data(), bytes.size()), ARCHIVE_OK) << archive_error_string(a);
    archive_entry* e = nullptr;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        Entry out;
        out.type = archive_entry_filetype(e);
        out.perm = archive_entry_perm(e);
        out.uid = archive_entry_uid(e);
        out.gid = archive_entry_gid(e);
        out.uname = archive_entry_uname(e) ? archive_entry_uname(e) : "";
        out.gname = archive_entry_gname(e) ? archive_entry_gname(e) : "";
        char buffer[4096];
        for (la_ssize_t n; (n = archive_read_data(a, buffer, sizeof buffer)) > 0;) out.bytes.append(buffer, size_t(n));
        entries[archive_entry_pathname(e)] = out;
    }
    EXPECT_EQ(archive_read_free(a), ARCHIVE_OK);
    return entries;
}

// The tar stream inside the gzip, for looking at the headers' raw bytes.
std::string Gunzipped(const std::vector<uint8_t>& bytes) {
    struct archive* a = archive_read_new();
    archive_read_support_filter_gzip(a);
    archive_read_support_format_raw(a);
    archive_read_open_memory(a, bytes.data(), bytes.size());
    archive_entry* e = nullptr;
    std::string out;
    if (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        char buffer[4096];
        for (la_ssize_t n; (n = archive_read_data(a, buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
    }
    archive_read_free(a);
    return out;
}

std::string Image(uint8_t fill) { return std::string(kBackupImageBytes, static_cast<char>(fill)); }

class SupportBundle : public ::testing::Test {
protected:
    void SetUp() override {
        fx.SetUser(false, false);  // alice is not in dialout: her name is in the report
        device = fx.AddDevice("ttyACM0");
        fx.AddProcess(4243, "minicom", {device});
        fx.Write("etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
        request.doctor = fx.Inputs();
        // The history under a home that must not show.
        const std::string& root = request.doctor.historyRoot;
        fx.Write(fs::relative(fs::path(root) / "units" / kUnit / "20261201T100000.000Z.orvcfg", fx.Root()),
                 Image(0x11));
        fx.Write(fs::relative(fs::path(root) / "units" / kUnit / "20261212T220559.000Z.orvcfg", fx.Root()),
                 Image(0x22));
        fx.Write(fs::relative(fs::path(root) / "units" / kOtherUnit / "20261213T000000.000Z.orvcfg", fx.Root()),
                 Image(0x33));
        fx.Write(fs::relative(fs::path(root) / "service-record.csv", fx.Root()),
                 "time_utc,port,unit_id,hardware,firmware_before,firmware_after,configuration,config_xor8,"
                 "config_sum32,result,reason\r\n"
                 "2026-12-01T10:00:00Z,ttyACM0,0000ABCD 12345678 9ABCDEF0,3,2.42,2.43,firmware,,,OK,\r\n"
                 "2026-12-02T10:00:00Z,ttyACM0,11112222 33334444 5555AAAA,3,2.43,2.43,written,0x01,0x00000002,OK,\r\n"
                 "2026-12-12T22:05:59Z,ttyACM0,0000ABCD 12345678 9ABCDEF0,3,2.43,2.43,written,0x01,0x00000002,ERRO,"
                 "\"ERRO #0x02\r\nsem resposta em /home/alice/bancada\"\r\n");
        request.redaction = {"/home/alice", "alice", "bancada7"};
        request.qtVersion = "6.4.2 (compilado com 6.4.2)";
        request.kernel = "Linux 6.1.0-18-amd64 #1 SMP PREEMPT_DYNAMIC Debian x86_64 bancada7";
    }

    std::map<std::string, std::string> Files() const {
        std::map<std::string, std::string> files;
        for (const BundleFile& f : CollectBundleFiles(request)) files[f.name] = f.bytes;
        return files;
    }

    SystemFixture fx;
    fs::path device;
    BundleRequest request;
};

TEST_F(SupportBundle, FromTheWindowHoldsEverythingASupportCallNeeds) {
    request.windowLog = "2026-12-13T22:00:00Z  Conexão aberta...\n";
    request.unit = UnitFacts{"ttyACM0", kUnit, 3, 2, 43, 0x1F000, false};
    request.unitCode = kUnit;
    const std::vector<BundleFile> files = CollectBundleFiles(request);
    std::vector<std::string> names;
    for (const BundleFile& f : files) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"diagnostico.txt", "registro-da-janela.txt", "versoes.txt",
                                               "portas.txt", "unidade.txt", "ultima-copia.orvcfg",
                                               "registro-de-servico.csv"}));
    const auto f = Files();
    EXPECT_EQ(f.at("diagnostico.txt").rfind("Diagnóstico do OrvelTool v2.43.A, 2026-12-13 22:05:59 UTC\n", 0), 0u);
    EXPECT_NE(f.at("diagnostico.txt").find("[FALHA] Porta ttyACM0"), std::string::npos);
    EXPECT_EQ(f.at("registro-da-janela.txt"), "2026-12-13T22:00:00Z  Conexão aberta...\n");
    EXPECT_EQ(f.at("versoes.txt"),
              "OrvelTool: 2.43.A\nFirmware incluído: firmware do Orvel\nQt: 6.4.2 (compilado com 6.4.2)\n"
              "Kernel: Linux 6.1.0-18-amd64 #1 SMP PREEMPT_DYNAMIC Debian x86_64 <computador>\n"
              "Distribuição: Debian GNU/Linux 12 (bookworm)\n");
    const std::string& ports = f.at("portas.txt");
    EXPECT_EQ(ports.rfind("ttyACM0\n  Dispositivo: " + device.string() +
                              "\n  Descrição: Orvel\n  USB VID:PID: 2e8a:000a\n  Modo: ",
                          0),
              0u)
        << ports;
    EXPECT_NE(ports.find("  Em uso por: minicom (PID 4243)\n"), std::string::npos) << ports;
    EXPECT_EQ(f.at("unidade.txt"),
              "Unidade conectada na porta ttyACM0\nIdentificador: 0000ABCD 12345678 9ABCDEF0\nHardware: 3\n"
              "Firmware: v2.43\nInício da configuração: 0x0001F000\n"
              "Última cópia da configuração: 2026-12-12T22:05:59Z (ultima-copia.orvcfg)\n"
              "Linhas no registro de serviço: 2 (registro-de-servico.csv)\n");
    EXPECT_EQ(f.at("ultima-copia.orvcfg"), Image(0x22));  // the newest, untouched
    EXPECT_EQ(f.at("registro-de-servico.csv"),
              "time_utc,port,unit_id,hardware,firmware_before,firmware_after,configuration,config_xor8,"
              "config_sum32,result,reason\r\n"
              "2026-12-01T10:00:00Z,ttyACM0,0000ABCD 12345678 9ABCDEF0,3,2.42,2.43,firmware,,,OK,\r\n"
              "2026-12-12T22:05:59Z,ttyACM0,0000ABCD 12345678 9ABCDEF0,3,2.43,2.43,written,0x01,0x00000002,ERRO,"
              "\"ERRO #0x02\r\nsem resposta em ~/bancada\"\r\n");
}

TEST_F(SupportBundle, FromTheCommandLineHasNoWindowLogAndNoUnitUnlessOneIsNamed) {
    auto f = Files();
    EXPECT_FALSE(f.contains("registro-da-janela.txt"));
    EXPECT_FALSE(f.contains("ultima-copia.orvcfg"));
    EXPECT_FALSE(f.contains("registro-de-servico.csv"));
    EXPECT_EQ(f.at("unidade.txt"), "Nenhuma unidade conectada.\n");
    request.unitCode = kOtherUnit;
    f = Files();
    EXPECT_EQ(f.at("ultima-copia.orvcfg"), Image(0x33));
    EXPECT_NE(f.at("unidade.txt").find("Unidade pedida: 11112222 33334444 5555AAAA\n"), std::string::npos);
    EXPECT_NE(f.at("registro-de-servico.csv").find("11112222 33334444 5555AAAA"), std::string::npos);
    EXPECT_EQ(f.at("registro-de-servico.csv").find("0000ABCD"), std::string::npos);
}

TEST_F(SupportBundle, NoHomeLoginHostPasswordTokenOrKeyGoesIn) {
    request.windowLog =
        "2026-12-13T22:00:00Z  Configuração carregada de /home/alice/frota/alice.orvcfg\n"
        "2026-12-13T22:00:01Z  bancada7: senha=abc123 token: \"tok en\" api_key = K3Y\n"
        "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE KEY-----\n"
        "malice stays, /home/alice2 stays\n";
    request.unit = UnitFacts{"/home/alice/ttyV0", kUnit, 3, 2, 43, 0, true};
    request.unitCode = kUnit;
    const auto packed = PackTarGz("orveltool-suporte-20261213T220559Z", CollectBundleFiles(request),
                                  std::chrono::system_clock::from_time_t(1797199559));
    ASSERT_TRUE(std::holds_alternative<std::vector<uint8_t>>(packed));
    const auto& bytes = std::get<std::vector<uint8_t>>(packed);
    const std::string tar = Gunzipped(bytes);
    ASSERT_FALSE(tar.empty());
    for (const char* secret : {"/home/alice/", "alice.orvcfg", " alice ", "bancada7", "abc123", "tok en", "K3Y",
                               "b3BlbnNzaC1rZXktdjEAAAAA"})
        EXPECT_EQ(tar.find(secret), std::string::npos) << secret;
    const auto entries = ReadTarGz(bytes);
    const std::string& log = entries.at("orveltool-suporte-20261213T220559Z/registro-da-janela.txt").bytes;
    EXPECT_EQ(log,
              "2026-12-13T22:00:00Z  Configuração carregada de ~/frota/<usuário>.orvcfg\n"
              "2026-12-13T22:00:01Z  <computador>: senha=<removido> token: <removido> api_key = <removido>\n"
              "<chave privada removida>\n"
              "malice stays, /home/alice2 stays\n");
    EXPECT_NE(entries.at("orveltool-suporte-20261213T220559Z/diagnostico.txt")
                  .bytes.find("sem permissão: <usuário> não está no grupo dialout;"),
              std::string::npos);
    EXPECT_NE(entries.at("orveltool-suporte-20261213T220559Z/unidade.txt").bytes.find("porta ~/ttyV0 (pseudo-terminal"),
              std::string::npos);
}

TEST_F(SupportBundle, IsOneFolderOfPlainFilesOwnedByNoOne) {
    const std::vector<BundleFile> files = CollectBundleFiles(request);
    const auto packed = PackTarGz("orveltool-suporte-X", files, std::chrono::system_clock::from_time_t(1797199559));
    ASSERT_TRUE(std::holds_alternative<std::vector<uint8_t>>(packed));
    const auto& bytes = std::get<std::vector<uint8_t>>(packed);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 0x1f);  // gzip
    EXPECT_EQ(bytes[1], 0x8b);
    const auto entries = ReadTarGz(bytes);
    ASSERT_EQ(entries.size(), files.size() + 1);
    EXPECT_EQ(entries.at("orveltool-suporte-X/").type, AE_IFDIR);
    for (const BundleFile& f : files) {
        const Entry& e = entries.at("orveltool-suporte-X/" + f.name);
        EXPECT_EQ(e.bytes, f.bytes) << f.name;
        EXPECT_EQ(e.type, AE_IFREG);
        EXPECT_EQ(e.perm, 0644u);
        EXPECT_EQ(e.uid, 0);
        EXPECT_EQ(e.gid, 0);
        EXPECT_EQ(e.uname, "");
        EXPECT_EQ(e.gname, "");
    }
}

TEST(SupportBundleText, RedactionTakesWholeNamesOnly) {
    const Redaction r{"/home/tec", "tec", "pc-01"};
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/home/tec/a.orvcfg", "~/a.orvcfg"},
        {"HOME=/home/tec", "HOME=~"},
        {"/home/tecnico/a", "/home/tecnico/a"},
        {"tec entrou; tecnico não; pc-01.local e pc-010", "<usuário> entrou; tecnico não; <computador>.local e pc-010"},
        {"password=hunter2 passwd: x", "password=<removido> passwd: <removido>"},
        {"Senha: 'a b' depois", "Senha: <removido> depois"},
        {"tokens: 5, keyboard ok", "tokens: 5, keyboard ok"},
        {"-----BEGIN CERTIFICATE-----\nabc\n-----END CERTIFICATE-----", "-----BEGIN CERTIFICATE-----\nabc\n-----END CERTIFICATE-----"},
        {"-----BEGIN RSA PRIVATE KEY-----\nabc", "<chave privada removida>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Redact(c.in, r), c.out) << c.in;
    EXPECT_EQ(Redact("/ x", Redaction{"/", "", ""}), "/ x");  // a home of "/" is not every path
}

TEST(SupportBundleText, ServiceRecordLinesAreThoseOfTheUnitWholeRecordsWithTheHeader) {
    const std::string csv = "h1,h2\r\nA,0000ABCD 12345678 9ABCDEF0\r\nB,other\r\nC,\"0000ABCD123456789ABCDEF0\nmore\"\r\n";
    EXPECT_EQ(ServiceRecordLinesOf(csv, kUnit),
              "h1,h2\r\nA,0000ABCD 12345678 9ABCDEF0\r\nC,\"0000ABCD123456789ABCDEF0\nmore\"\r\n");
    EXPECT_EQ(ServiceRecordLinesOf("", kUnit), "");
}

TEST(SupportBundleText, UnitCodesAreTwentyFourHexDigitsSpacesAllowed) {
    EXPECT_EQ(ParseUnitCode("0000abcd 12345678 9abcdef0"), std::optional<std::string>(kUnit));
    EXPECT_EQ(ParseUnitCode(kUnit), std::optional<std::string>(kUnit));
    EXPECT_FALSE(ParseUnitCode("0000ABCD"));
    EXPECT_FALSE(ParseUnitCode("0000ABCD123456789ABCDEFG"));
    EXPECT_FALSE(ParseUnitCode("../../etc/passwd"));
}

TEST(SupportBundleText, TheFolderIsNamedForTheUtcTime) {
    EXPECT_EQ(BundleFolderName(std::chrono::system_clock::from_time_t(1797199559)),
              "orveltool-suporte-20261213T220559Z");
}

}  // namespace
}  // namespace orvel::testing
