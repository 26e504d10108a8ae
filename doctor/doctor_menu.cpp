// The doctor and the support bundle in the log's context menu. The doctor's box offers
// "Corrigir" for the fixes that need root; they run through pkexec only after the user has
// confirmed a box that says exactly what they do.
#include <QAbstractScrollArea>
#include <QMenu>
#include <chrono>
#include <variant>

#include "app/Unit1.h"
#include "doctor/doctor_context.h"
#include "doctor/root_fix.h"
#include "doctor/support_bundle.h"

namespace orvel {

namespace {
constexpr const char* kBundleFilter = "Pacote de suporte (*.tar.gz);;Todos os arquivos (*)";
constexpr const char* kFixCaption = "Corrigir";
}  // namespace

void TForm1::BindDoctorMenu() {
    doctor_ = std::make_unique<DoctorContext>();
    MI_Doctor = new QAction(QStringLiteral("Diagnóstico..."), this);
    MI_SupportBundle = new QAction(QStringLiteral("Gerar pacote de suporte..."), this);
    connect(MI_Doctor, &QAction::triggered, this, [this] { MI_DoctorClick(); });
    connect(MI_SupportBundle, &QAction::triggered, this, [this] { MI_SupportBundleClick(); });
    // The log keeps its own items (copy, select all); ours follow them.
    Log->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Log, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = BuildLogMenu(pos);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // A scroll area reports the position in its viewport's coordinates.
        menu->popup(Log->viewport()->mapToGlobal(pos));
    });
}

QMenu* TForm1::BuildLogMenu(const QPoint& pos) {
    QMenu* menu = Log->createStandardContextMenu(pos);
    menu->addSeparator();
    menu->addAction(MI_Doctor);
    menu->addAction(MI_SupportBundle);
    return menu;
}

void TForm1::MI_DoctorClick() {
    RunAtTopLevel([this] {
        if (!platform_.doctor) return;
        // Shown again after each "Corrigir", with the system as it is then.
        for (;;) {
            const DoctorInputs inputs = doctor_->inputs();
            const DoctorReport report = RunDoctor(inputs);
            const RootFixPlan plan = RootFixPlanOf(report);
            const auto pkexec = plan.Empty() ? std::nullopt : FindPkexec(inputs.paths);
            if (!platform_.doctor->ShowReport(report.Text(), pkexec.has_value()) || !pkexec) return;
            if (platform_.boxes.Show(RootFixDescription(plan), kFixCaption, MB_YESNO | MB_ICONQUESTION) != IDYES)
                continue;
            const auto status = platform_.doctor->Run(RootFixCommand(plan, *pkexec));
            platform_.boxes.Show(RootFixOutcome(plan, status), kFixCaption,
                                 MB_OK | (status == 0 ? MB_ICONASTERISK : MB_ICONEXCLAMATION));
        }
    });
}

void TForm1::MI_SupportBundleClick() {
    RunAtTopLevel([this] {
        const auto now = std::chrono::system_clock::now();
        const std::string folder = BundleFolderName(now);
        const auto path =
            Files().SaveFileName("Gerar pacote de suporte", kBundleFilter, "tar.gz", folder + ".tar.gz");
        if (!path) return;
        BundleRequest request = doctor_->Request();
        request.windowLog = doctor_->log.Text();
        if (const std::string code = ConnectedUnitCode(); !code.empty()) {
            request.unit = UnitFacts{VCP.PortName(),          code,
                                     DeviceInfo.HardwareType, DeviceInfo.FirmwareMajor,
                                     DeviceInfo.FirmwareMinor, DeviceInfo.ConfigBase,
                                     VCP.IsPseudoTerminal()};
            request.unitCode = code;
        }
        const auto packed = PackTarGz(folder, CollectBundleFiles(request), now);
        if (const auto* why = std::get_if<std::string>(&packed)) {
            platform_.boxes.Show("Não foi possível gerar o pacote de suporte\r\n" + *why, "Erro",
                                 MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        SaveUserFile(*path, std::get<std::vector<uint8_t>>(packed), "Pacote de suporte gravado em " + *path);
    });
}

}  // namespace orvel
