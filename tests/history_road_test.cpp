// The unit history against a simulated unit: a custom configuration overwritten by the
// Rotaval repair comes back from its backup with "CONFIGURAR".
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "config/config_image.h"
#include "history/unit_history.h"
#include "sim_harness.h"

namespace orvel::testing {
namespace {

using namespace std::chrono_literals;

// Bounds each wait for a write to finish, so a stalled run fails instead of hanging.
constexpr auto kConfigRoadBound = 30s;
const char* const kDone = "Atualização concluída com sucesso!";
const uint32_t kSimUnit[3] = {0x4F52564C, 0x53494D00, 0x00000001};  // the simulator's default identifier

// Returns the file's whole contents read in binary mode, so the record's CR LF endings reach the
// searches unchanged.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(HistoryRoad, ACustomConfigurationOverwrittenByTheRotavalRepairIsRestoredFromItsBackup) {
    SimBench bench;
    ConfigFields fields = kDefaultPresetFields;
    // Values that differ from both presets, so the kept backup and the repair can be told apart.
    fields.PING = 30, fields.VMX = 97, fields.TVMX = 12, fields.RPX = 3900, fields.OPT_BGL = 42, fields.TBGL = 9;
    const Image custom = ImageOf(fields);
    const std::string file = bench.Dir().File("custom.orvcfg");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(custom.data()), custom.size());
    // The simulator starts with the custom image as the unit's stored configuration.
    ASSERT_TRUE(bench.StartSim({"--hw", "4", "--fw", "2.43", "--config", file})) << bench.SimWhy();

    // Checked before connecting, so connecting runs the Rotaval repair over the custom
    // configuration.
    bench.form->Cb_Rotaval->setChecked(true);
    ASSERT_TRUE(bench.Connect());
    // Waits for the success line or any message box, and the log is shown on a timeout.
    ASSERT_TRUE(bench.RunUntil([&] { return bench.LogCount(kDone) >= 1 || !bench.boxes.shown.empty(); },
                               kConfigRoadBound))
        << bench.LogText();
    ASSERT_TRUE(bench.LogHas("Preparando configuração Rotaval...")) << bench.LogText();
    const std::string unit = UnitIdCode(kSimUnit);
    // The unit's own image, then the repair the unit verified: its current one.
    const auto backups = ListBackups(HistoryRoot(), unit);
    // Newest first: front() is the repair and back() is the custom image kept before it.
    ASSERT_EQ(backups.size(), 2u);
    const auto kept = ReadBackup(backups.back().path);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(std::equal(custom.begin(), custom.end(), kept->begin(), kept->end()));
    const Image rotaval = ImageOf(kRotavalPresetFields);
    const auto current = ReadBackup(backups.front().path);
    ASSERT_TRUE(current);
    EXPECT_TRUE(std::equal(rotaval.begin(), rotaval.end(), current->begin(), current->end()));

    // Restore the older backup, then "CONFIGURAR".
    bench.form->UpdateHistoryMenu();
    ASSERT_TRUE(bench.form->MI_RestoreBackup->isEnabled());
    // Row 1 is the older backup, which holds the custom image.
    bench.HistoryDialogs().backupAnswer = 1;
    bench.form->MI_RestoreBackupClick();
    ASSERT_TRUE(bench.LogHas("Configuração carregada da cópia de " + LocalTimeText(backups.back().time)))
        << bench.LogText();
    // "CONFIGURAR" writes the restored editor to the simulated unit.
    bench.form->B_SetConfigClick();
    ASSERT_TRUE(bench.RunUntil([&] { return bench.LogCount(kDone) >= 2 || !bench.boxes.shown.empty(); },
                               kConfigRoadBound))
        << bench.LogText();
    // No box means no error and no refusal during the write.
    EXPECT_TRUE(bench.boxes.shown.empty());

    const std::string summary = bench.StopSim();
    // The simulator's summary shows that the unit ended with the custom image stored.
    EXPECT_NE(summary.find(StoredConfigText(custom)), std::string::npos) << summary;

    // The record: the repair, then the technician's write of the restored image.
    const std::string record = FileText(ServiceRecordPath());
    const ImageCheckValues rv = ComputeCheckValues(ImageOf(kRotavalPresetFields));
    const ImageCheckValues cv = ComputeCheckValues(custom);
    // Both lines carry the unit's identifier and the check values of the image written: Rotaval's
    // for the repair and the custom image's for the write.
    const size_t repaired = record.find(",4F52564C 53494D00 00000001,4,v2.43,v2.43,repaired," + HexXor8(rv.XOR8) +
                                        "," + HexSum32(rv.SUM32) + ",OK,\r\n");
    const size_t written = record.find(",4F52564C 53494D00 00000001,4,v2.43,v2.43,written," + HexXor8(cv.XOR8) + "," +
                                       HexSum32(cv.SUM32) + ",OK,\r\n");
    EXPECT_NE(repaired, std::string::npos) << record;
    EXPECT_NE(written, std::string::npos) << record;
    // The repair is recorded before the technician's write.
    EXPECT_LT(repaired, written) << record;
    // The record also names the port the unit was reached on.
    EXPECT_NE(record.find("," + bench.Link() + ","), std::string::npos) << "the port's name: " << record;
}

}  // namespace
}  // namespace orvel::testing
