// The configuration editor's write: validate the fields, build the image, start the upload.
#include <variant>

#include "app/Unit1.h"
#include "config/config_image.h"
#include "config/editor_controls.h"
#include "config/field_validation.h"
#include "link/frame.h"

namespace orvel {

bool TForm1::BuildEditorImage(std::span<uint8_t, kConfigImageBytes> image) {
    // Everything is checked before `image` is touched: an upload that may still be
    // sending WriteImage never sees a half-built image.
    const std::variant<ConfigFields, FieldFault> checked = FieldsForWrite(ReadEditorValues(*this));
    if (const auto* fault = std::get_if<FieldFault>(&checked)) {
        platform_.boxes.Show(fault->message, "Erro", MB_OK | MB_ICONEXCLAMATION);
        if (fault->edit) EditFor(*this, *fault->edit)->clear();
        return false;
    }
    BuildConfigImage(std::get<ConfigFields>(checked), image);
    return true;
}

void TForm1::ClearConfigLists() {
    for (DropDownList* list : {CB_PING, CB_A232, CB_B232}) list->SetItemIndex(-1);
}

void TForm1::B_SetConfigClick() {
    if (!BuildEditorImage(WriteImage)) return;
    const ImageCheckValues check = ComputeCheckValues(WriteImage);
    TransferJob.JobCode = kCmdConfigBlock;
    TransferJob.Data = WriteImage.data();
    TransferJob.DataLength = static_cast<uint32_t>(WriteImage.size());
    TransferJob.XOR8 = check.XOR8;
    TransferJob.SUM32 = check.SUM32;
    TxInit();
}

}  // namespace orvel
