#include "app/Unit1.h"

#include <QCoreApplication>

#include "doctor/doctor_context.h"
#include "history/unit_history_keeper.h"

namespace orvel {

TForm1::TForm1(const Platform& platform, QWidget* parent)
    : QWidget(parent), VCP(platform.port), platform_(platform), logColor_(Qt::black) {
    BuildLayout();
    BindHandlers();
    BindConfigFileMenu();
    BindIdListMenu();
    BindHistoryMenu();
    BindDoctorMenu();
    // Told first of every road event, so an accepted image is on disk before anything else
    // hears of it.
    historyKeeper_ = std::make_unique<UnitHistoryKeeper>(*this, platform.clock);
    AddRoadListener(historyKeeper_.get());
    // Keeps the log from the start for the support bundle.
    AddRoadListener(doctor_.get());
    FormCreate();
}

TForm1::~TForm1() {
    // A job cut short by closing the window still gets its line.
    historyKeeper_->Interrupt(kClosedDuringJobReason);
    RemoveRoadListener(historyKeeper_.get());
    RemoveRoadListener(doctor_.get());
    VCP.SetRxHandler(nullptr);
    // The context menus are popups without a parent, outside the window's design.
    delete PM_Config;
    delete PM_IdList;
}

void TForm1::ProcessMessages() {
    ++eventsDepth_;
    struct Leave {
        TForm1& form;
        ~Leave() {
            if (--form.eventsDepth_ == 0) form.QueueTopLevelRun();
        }
    } leave{*this};
    QCoreApplication::processEvents();
}

FileDialogs& TForm1::Files() {
    // A window built without dialogs behaves as if the user cancelled every one.
    struct NoDialogs : FileDialogs {
        std::optional<std::string> SaveFileName(const std::string&, const std::string&, const std::string&,
                                                const std::string&) override {
            return std::nullopt;
        }
        std::optional<std::string> OpenFileName(const std::string&, const std::string&) override {
            return std::nullopt;
        }
    };
    static NoDialogs none;
    return platform_.files ? *platform_.files : none;
}

}  // namespace orvel
