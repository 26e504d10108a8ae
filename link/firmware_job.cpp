// The firmware upload job and the jump command.
#include "app/Unit1.h"
#include "link/firmware/firmware_image.h"
#include "link/frame.h"
#include "link/upload_blocks.h"

namespace orvel {

static_assert(UploadBlockCount(kFirmwareImageBytes) <= kMaxUploadBlocks,
              "the firmware image is too large for the block upload");

void TForm1::B_FwTxClick() {
    // The placeholder passes a unit's checks and would leave it without working firmware:
    // it goes to simulated units only. A real unit is left as it is, nothing read or
    // written; InfoHandled keeps this to one line per connection.
    if (FirmwareIsPlaceholder && !VCP.IsPseudoTerminal()) {
        SetLogRed();
        AppendLog("Esta versão do OrvelTool não contém o firmware do Orvel: atualização não realizada.");
        return;
    }
    TransferJob.JobCode = kCmdFirmwareBlock;
    TransferJob.Data = FirmwareImage;
    TransferJob.DataLength = kFirmwareImageBytes;
    TransferJob.XOR8 = kFirmwareXOR8;
    TransferJob.SUM32 = kFirmwareSUM32;
    TxInit();
}

void TForm1::B_FwJumpClick() {
    const std::vector<uint8_t> frame = BuildFrame(kCmdJump, {});
    if (VCP.Connected()) VCP.Write(frame);
    ProcessMessages();
}

}  // namespace orvel
