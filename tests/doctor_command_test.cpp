// OrvelTool --doctor, --support-bundle and --help: the command line, the exit statuses, and
// the built program run without a display.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "doctor/doctor_command.h"
#include "doctor/doctor_context.h"
#include "doctor_fixture.h"

namespace orvel::testing {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary, so bytes come back unchanged; a missing file gives an empty
// string.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// kind set to nullopt means the parse must fail and detail holds the expected error message.
struct ParseCase {
    std::vector<std::string> args;  // after the program's name
    std::optional<ToolCommand::Kind> kind;
    std::string detail;  // the bundle's path or unit, or the error
};

// The cases show the rules: -h wins over any other option; the = form is accepted; the unit code
// loses its spaces and turns uppercase; an option where the file name should be counts as a
// missing name.
TEST(ToolCommandLine, IsReadAsTheHelpSays) {
    using K = ToolCommand::Kind;
    const ParseCase cases[] = {
        {{"--doctor"}, K::Doctor, ""},
        {{"--help"}, K::Help, ""},
        {{"-h", "--doctor"}, K::Help, ""},
        {{"--support-bundle", "x.tar.gz"}, K::SupportBundle, "x.tar.gz"},
        {{"--support-bundle=y.tar.gz", "--unit", "0000abcd 12345678 9abcdef0"}, K::SupportBundle,
         "y.tar.gz 0000ABCD123456789ABCDEF0"},
        {{"--support-bundle"}, std::nullopt, "--support-bundle precisa do nome do arquivo (ARQUIVO.tar.gz)"},
        {{"--support-bundle", "--doctor"}, std::nullopt, "--support-bundle precisa do nome do arquivo (ARQUIVO.tar.gz)"},
        {{"--doctor", "--support-bundle", "x"}, std::nullopt, "--doctor e --support-bundle não vão juntos"},
        {{"--doctor", "--unit", "0000ABCD123456789ABCDEF0"}, std::nullopt, "--unit só vale com --support-bundle"},
        {{"--support-bundle", "x", "--unit", "12"}, std::nullopt,
         "--unit: o identificador tem 24 dígitos hexadecimais, como o painel de produção o mostra"},
        {{"--doctor", "--verbose"}, std::nullopt, "opção desconhecida: --verbose"},
    };
    for (const ParseCase& c : cases) {
        // The parser gets the full argv, program name first, as main receives it.
        std::vector<std::string> args{"OrvelTool"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolCommandParse parsed = ParseToolCommand(args);
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        if (!c.kind) {
            EXPECT_FALSE(parsed.command) << line;
            EXPECT_EQ(parsed.error, c.detail) << line;
            continue;
        }
        ASSERT_TRUE(parsed.command) << line << parsed.error;
        EXPECT_EQ(parsed.command->kind, *c.kind) << line;
        // The expected detail is the bundle path, plus a space and the unit code when one is
        // given, so one string covers both.
        const std::string detail = parsed.command->bundlePath +
                                   (parsed.command->unitCode.empty() ? "" : " " + parsed.command->unitCode);
        EXPECT_EQ(detail, c.detail) << line;
    }
}

// WantsToolCommand sees the raw argv: Qt's own -platform option alone gives false, so the window
// still starts.
TEST(ToolCommandLine, OnlyItsOwnOptionsLeaveTheWindowOut) {
    const auto wants = [](std::vector<std::string> args) {
        std::vector<char*> argv;
        // data() gives the mutable char* that argv needs; args is a by-value copy, so the pointers
        // stay valid for the call.
        for (std::string& a : args) argv.push_back(a.data());
        return WantsToolCommand(static_cast<int>(argv.size()), argv.data());
    };
    EXPECT_FALSE(wants({"OrvelTool"}));
    EXPECT_FALSE(wants({"OrvelTool", "-platform", "offscreen"}));
    EXPECT_TRUE(wants({"OrvelTool", "--doctor"}));
    EXPECT_TRUE(wants({"OrvelTool", "--support-bundle=x.tar.gz"}));
    EXPECT_TRUE(wants({"OrvelTool", "-h"}));
}

TEST(ToolCommandLine, TheHelpFitsATerminal) {
    const std::string usage = ToolUsage();
    size_t start = 0;
    while (start < usage.size()) {
        const size_t end = usage.find('\n', start);
        const std::string line = usage.substr(start, end - start);
        // Characters, not bytes: the accents take two.
        size_t width = 0;
        // UTF-8 continuation bytes have 10 as their top bits; counting only the other bytes gives
        // one per character, so "ç", two bytes, counts as 1.
        for (unsigned char c : line) width += (c & 0xC0) != 0x80;
        EXPECT_LE(width, 80u) << line;
        start = end + 1;
    }
    for (const char* option : {"--doctor", "--support-bundle", "--unit", "--headless", "--help"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

class ToolCommandRun : public ::testing::Test {
protected:
    void SetUp() override {
        // inputs reads the fixture on every call, so SetUser and AddDevice made after SetUp are
        // seen; redaction returns fixed values.
        context.inputs = [this] { return fx.Inputs(); };
        context.redaction = [](const SystemPaths&) { return Redaction{"/home/alice", "alice", "bancada7"}; };
        // Temporary files capture what the command writes to its two streams; Text reads them
        // back.
        out = std::tmpfile();
        err = std::tmpfile();
    }
    void TearDown() override {
        std::fclose(out);
        std::fclose(err);
    }
    static std::string Text(std::FILE* f) {
        // Rewinds before reading, so each call returns everything written so far, earlier output
        // included.
        std::rewind(f);
        std::string text;
        for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
        return text;
    }

    SystemFixture fx;
    DoctorContext context;
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;
};

TEST_F(ToolCommandRun, DoctorPrintsTheReportAndExitsOneWhenSomethingStandsInTheWay) {
    fx.SetUser(false, false);
    fx.AddDevice("ttyACM0");
    // With SetUser(false, false) the report contains a problem and the exit status is 1; with
    // SetUser(true, true) it is 0.
    EXPECT_EQ(RunToolCommand({ToolCommand::Kind::Doctor, {}, {}}, context, out, err), 1);
    EXPECT_EQ(Text(out), RunDoctor(fx.Inputs()).Text());
    fx.SetUser(true, true);
    // A fresh file keeps the second report out of the first one's output.
    std::FILE* again = std::tmpfile();
    EXPECT_EQ(RunToolCommand({ToolCommand::Kind::Doctor, {}, {}}, context, again, err), 0);
    std::fclose(again);
}

TEST_F(ToolCommandRun, SupportBundleWritesTheArchiveOrSaysWhyNot) {
    sim::TempDir dir("orvel-bundle-cli");
    const std::string path = dir.File("suporte.tar.gz");
    EXPECT_EQ(RunToolCommand({ToolCommand::Kind::SupportBundle, path, {}}, context, out, err), 0);
    EXPECT_EQ(Text(out), "Pacote de suporte gravado em " + path +
                             " (diagnostico.txt, versoes.txt, portas.txt, unidade.txt).\n");
    EXPECT_GT(fs::file_size(path), 100u);
    const std::string bad = dir.File("missing/suporte.tar.gz");
    // A path inside a folder that does not exist cannot be written: the status is 1 and the reason
    // goes to err.
    EXPECT_EQ(RunToolCommand({ToolCommand::Kind::SupportBundle, bad, {}}, context, out, err), 1);
    // rfind with position 0 checks for a prefix; the system's reason after the colon is not fixed.
    EXPECT_EQ(Text(err).rfind("OrvelTool --support-bundle: não foi possível gravar " + bad + ": ", 0), 0u) << Text(err);
}

// The built program, as a technician runs it: no window, no display.
class ToolProgram : public ::testing::Test {
protected:
    // Runs the built binary with DISPLAY and QT_QPA_PLATFORM unset, then restores them, with
    // QT_QPA_PLATFORM set back to offscreen; it returns -1 when the program does not exit within
    // 60 s.
    int Run(const std::vector<std::string>& args) {
        // Neither a display nor a platform plugin: these commands must need none.
        const char* display = std::getenv("DISPLAY");
        // The value is copied before unsetenv, since the pointer getenv returned may not stay
        // valid once the environment changes.
        const std::string savedDisplay = display ? display : "";
        ::unsetenv("DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        auto child = sim::ChildProcess::WithOutputFiles(std::string(ORVEL_BINARY_DIR) + "/OrvelTool", args,
                                                        dir.File("out"), dir.File("err"));
        const auto status = child.WaitExit(std::chrono::seconds(60));
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (display) ::setenv("DISPLAY", savedDisplay.c_str(), 1);
        out = ReadText(dir.File("out"));
        err = ReadText(dir.File("err"));
        return status.value_or(-1);
    }
    sim::TempDir dir{"orvel-tool-cli"};
    std::string out, err;
};

TEST_F(ToolProgram, DoctorReportsThisMachineAndExitsZeroOrOne) {
    const int status = Run({"--doctor"});
    // Either status is accepted because the result depends on this machine, but status 1 must go
    // with a [FALHA] line and 0 without one.
    EXPECT_TRUE(status == 0 || status == 1) << status << err;
    EXPECT_EQ(out.rfind("Diagnóstico do OrvelTool v2.43.A, ", 0), 0u) << out;
    EXPECT_NE(out.find("\nResultado: "), std::string::npos) << out;
    EXPECT_EQ(status == 1, out.find("\n[FALHA] ") != std::string::npos) << out;
    EXPECT_EQ(err.find("OrvelTool"), std::string::npos) << err;  // no complaint of ours
}

TEST_F(ToolProgram, HelpAndBadUsage) {
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_EQ(out, ToolUsage());
    // An unknown option exits with 2, and a single line on err points to --help while out stays
    // empty.
    EXPECT_EQ(Run({"--doctor", "--verbose"}), 2);
    EXPECT_EQ(err, "OrvelTool: opção desconhecida: --verbose (veja OrvelTool --help)\n");
    EXPECT_EQ(out, "");
}

TEST_F(ToolProgram, SupportBundleWritesAnArchiveTarCanList) {
    const std::string path = dir.File("pacote.tar.gz");
    ASSERT_EQ(Run({"--support-bundle", path}), 0) << err;
    EXPECT_EQ(out.rfind("Pacote de suporte gravado em " + path, 0), 0u) << out;
    const std::string listing = dir.File("listing");
    // The list comes from the system's tar; each name is matched with a leading slash and a
    // trailing newline, so every file must sit inside a folder in the archive.
    ASSERT_EQ(std::system(("tar -tzf '" + path + "' >'" + listing + "'").c_str()), 0);
    const std::string names = ReadText(listing);
    for (const char* name : {"/diagnostico.txt\n", "/versoes.txt\n", "/portas.txt\n", "/unidade.txt\n"})
        EXPECT_NE(names.find(name), std::string::npos) << name << names;
}

}  // namespace
}  // namespace orvel::testing
