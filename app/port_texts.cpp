/*
 * Builds the Portuguese texts the window shows about a serial port. OpenFailureLine maps an
 * opening error to a log line naming the cause and, for known causes, the remedy. PortToolTip
 * joins the port's known fields into a multi-line tooltip.
 */
#include "app/port_texts.h"

#include <cstdio>

namespace orvel {

std::string OpenFailureLine(OpenError error, const std::string& name) {
    switch (error) {
        case OpenError::PermissionDenied:
            return "Sem permissão para abrir a porta " + name +
                   ": adicione o seu usuário ao grupo dialout (sudo usermod -aG dialout $USER) e entre "
                   "novamente na sessão.";
        case OpenError::Busy:
            return "A porta " + name +
                   " está em uso por outro programa; feche-o e tente de novo (o ModemManager costuma ocupar "
                   "as portas USB, veja o README).";
        case OpenError::Gone:
            return "A porta " + name + " não existe mais; reconecte a unidade e escolha a porta de novo na lista.";
        // None and Other carry no specific advice, so they fall through to the generic line after
        // the switch.
        case OpenError::None:
        case OpenError::Other:
            break;
    }
    return "Não foi possível abrir a porta " + name + ".";
}

std::string PortToolTip(const PortInfo& info) {
    std::string tip;
    // Skips empty values and puts a newline only between entries, so the tip has no leading or
    // trailing break.
    const auto add = [&tip](const char* label, const std::string& value) {
        if (value.empty()) return;
        if (!tip.empty()) tip += '\n';
        tip += label;
        tip += value;
    };
    add("Dispositivo: ", info.location);
    add("Descrição: ", info.description);
    add("Fabricante: ", info.manufacturer);
    add("Número de série: ", info.serialNumber);
    // The ID line appears when either ID is known, and a missing one prints as zeros: vendor
    // 0x1a86 with no product gives "1a86:0000".
    if (info.vendorId || info.productId) {
        // "xxxx:xxxx" is 9 characters plus the terminator, within 16.
        char ids[16];
        const auto hex = [](std::optional<uint16_t> id) { return id ? static_cast<unsigned>(*id) : 0u; };
        std::snprintf(ids, sizeof ids, "%04x:%04x", hex(info.vendorId), hex(info.productId));
        add("USB VID:PID: ", ids);
    }
    return tip;
}

}  // namespace orvel
