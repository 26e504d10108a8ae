// The record's vocabulary: the configuration words every record and the windowless child's
// result share, and what the station's OK line makes of each.
#include <gtest/gtest.h>

#include "history/unit_history.h"
#include "production_station/station_text.h"

namespace orvel::station {
namespace {

// Each configuration word is checked with equal firmware before and after, so the text shows one
// version; kConfigurationNone adds nothing after it, and every other word adds its own phrase
// after a comma.
TEST(RecordWords, EachConfigurationWordHasItsOkText) {
    const struct {
        const char* word;
        const char* text;
    } cases[] = {
        {kConfigurationNone, "firmware v2.43"},
        {kConfigurationKept, "firmware v2.43, configuração mantida"},
        {kConfigurationRepaired, "firmware v2.43, configuração reparada"},
        {kConfigurationProfile, "firmware v2.43, perfil gravado"},
        {kConfigurationWritten, "firmware v2.43, configuração gravada"},
    };
    for (const auto& c : cases) {
        ServiceRecord record;
        record.firmware_before = record.firmware_after = FirmwareText(2, 43);
        record.configuration = c.word;
        EXPECT_EQ(DoneText(record), c.text) << c.word;
    }
    // When the firmware changed, both versions appear joined by an arrow, and the word none still
    // adds no phrase.
    ServiceRecord updated;
    updated.firmware_before = FirmwareText(2, 40);
    updated.firmware_after = FirmwareText(2, 43);
    updated.configuration = kConfigurationNone;
    EXPECT_EQ(DoneText(updated), "firmware v2.40 → v2.43");
}

TEST(RecordWords, AUnitWhoseChildLeftNoResultIsNoneAndNamesNoImage) {
    UnitFacts facts{"4F52564C 53494D00 00000001", "4", "v2.42", "v2.42", ""};
    const ServiceRecord record = RecordWithoutResult("ttyACM0", "T", facts, "interrompido");
    // The record line is comma-separated and ends in CRLF; with no result the configuration is
    // none, the two fields after it stay empty, and the status is ERRO followed by the reason that
    // was passed in.
    EXPECT_EQ(ServiceRecordLine(record), "T,ttyACM0,4F52564C 53494D00 00000001,4,v2.42,v2.42,none,,,ERRO,interrompido\r\n");
}

}  // namespace
}  // namespace orvel::station
