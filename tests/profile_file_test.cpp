// A profile is checked once, the same way by every program that takes one, and that check
// says exactly what the editor would do with the file: show it and send it back byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <string>
#include <variant>

#include "config/config_file.h"
#include "config/profile_file.h"
#include "form_fixture.h"
#include "sim/child_process.h"

namespace orvel::testing {
namespace {

using Image = std::array<uint8_t, kConfigImageSize>;

Image Built(ConfigFields fields) {
    Image image{};
    BuildConfigImage(fields, image);
    return image;
}

struct Case {
    const char* name;
    Image image;
    const char* fault;  // nullptr: a profile
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    cases.push_back({"default preset", Built(kDefaultPresetFields), nullptr});
    cases.push_back({"Rotaval preset", Built(kRotavalPresetFields), nullptr});
    ConfigFields f = kDefaultPresetFields;
    f.A232 = 192;  // the check would repair it, but the editor shows and sends it as it is
    cases.push_back({"port A at 19200", Built(f), nullptr});
    Image unfilled = Built(kDefaultPresetFields);
    unfilled[100] = 0x00;  // past the sum: the acceptance test does not see it
    cases.push_back({"fill not FF", unfilled, "o editor não enviaria exatamente os bytes do arquivo."});
    f = kDefaultPresetFields;
    f.VMX = 200;
    cases.push_back({"speed over its bound", Built(f), "Parâmetro inválido! [Velocidade]"});
    f = kDefaultPresetFields;
    f.PING = 61;
    cases.push_back({"PING outside its list", Built(f), "Parâmetro inválido! [PING]"});
    f = kDefaultPresetFields;
    f.OPT_VMX = 50;
    cases.push_back({"buzzer digit over 4", Built(f), "o editor não enviaria exatamente os bytes do arquivo."});
    f = kDefaultPresetFields;
    f.OPT_ACP = 2;
    cases.push_back({"acceleration event digit over 1", Built(f),
                     "o editor não enviaria exatamente os bytes do arquivo."});
    f = kDefaultPresetFields;
    f.TOSC = 0;
    cases.push_back({"idle time under its bound", Built(f), "Parâmetro inválido! [Tempo osciosidade]"});
    f = kDefaultPresetFields;
    f.RBGL = 1001;
    cases.push_back({"coasting speed over its bound", Built(f), "Parâmetro inválido! [Rotação max. Banguela]"});
    return cases;
}

class ProfileCheck : public FormTest {};

TEST_F(ProfileCheck, agreesWithWhatTheEditorDoesWithTheFile) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const auto fault = EditorRoundTripFault(c.image);
        if (c.fault) EXPECT_EQ(fault.value_or("(none)"), c.fault);
        else EXPECT_FALSE(fault) << *fault;
        // The window, as "Abrir configuração de arquivo..." then "CONFIGURAR" would use it.
        form->ShowImageInEditor(c.image);
        Image sent{};
        const bool built = form->BuildEditorImage(sent);
        EXPECT_EQ(built && sent == c.image, !fault.has_value());
        fake.boxes.shown.clear();
    }
}

TEST(ProfileFile, onlyARegularFileIsReadAndNeverWaitedFor) {
    sim::TempDir dir("orvel-profile-file");
    const Image good = Built(kRotavalPresetFields);
    const std::string file = dir.File("fleet.orvcfg");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(good.data()), good.size());
    const auto read = ReadProfile(file);
    ASSERT_TRUE(std::holds_alternative<ProfileImage>(read));
    EXPECT_EQ(std::get<ProfileImage>(read), good);

    const std::string fifo = dir.File("pipe.orvcfg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = dir.File("absent.orvcfg");
    struct Refused {
        std::string path;
        std::string says;
    };
    for (const Refused& r : {Refused{dir.Path().string(), "é uma pasta"}, Refused{fifo, "não foi possível ler o perfil"},
                             Refused{missing, "o arquivo não existe"}}) {
        SCOPED_TRACE(r.path);
        const auto refused = ReadProfile(r.path);
        ASSERT_TRUE(std::holds_alternative<std::string>(refused));
        EXPECT_NE(std::get<std::string>(refused).find(r.says), std::string::npos) << std::get<std::string>(refused);
        EXPECT_EQ(std::get<std::string>(refused).find('\n'), std::string::npos);
    }
}

}  // namespace
}  // namespace orvel::testing
