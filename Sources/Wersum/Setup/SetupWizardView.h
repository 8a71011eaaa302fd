#pragma once
// The first-run wizard on screen: a header with the progress chips, the current step's content in
// a scroll area, and a footer that skips, goes back or goes on (Return). It builds its widgets once
// and re-reads its model in refresh(); only the camera and microphone rows are made again when
// their lists change. It tells the model when it comes on screen and when it leaves.
#include <QPointer>
#include <QWidget>

#include <functional>

class AudioBackend;
class ChoiceRow;
class ExternalPrompter;
class FormatCard;
class InfoBox;
class LevelMeter;
class PhoneOutput;
class PreviewBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SetupWizardModel;
class SpeechSync;
class SymbolLabel;
class TakeRecorder;

class SetupWizardView : public QWidget {
    Q_OBJECT
public:
    // The services a wizard is made over; any of them may be absent.
    struct Services {
        SpeechSync* engine = nullptr;
        AudioBackend* audio = nullptr; // lists the engine's inputs
        TakeRecorder* recorder = nullptr;
        ExternalPrompter* external = nullptr;
        PhoneOutput* web = nullptr;
    };
    // What the root view calls for each showing: fresh adapters, model and view.
    static std::function<QWidget*(std::function<void()> onFinish)> factory(Services services);

    // Takes the model over (it becomes the view's child).
    explicit SetupWizardView(SetupWizardModel* model, QWidget* parent = nullptr);
    ~SetupWizardView() override;

    SetupWizardModel& model() const { return *model_; }
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildFooter();
    QWidget* buildCameraStep();
    QWidget* buildMicStep();
    QWidget* buildFormatStep();
    QWidget* buildPrompterStep();
    QWidget* buildPhoneBox(QWidget* parent);
    // "Nie widzę…" with its "Szukaj ponownie" button.
    QWidget* emptyHardware(const QString& title, const QString& detail, const QString& name,
                           std::function<void()> action, QWidget* parent);

    void refreshFrame();
    void refreshCameraStep();
    void refreshPreview();
    void refreshMicStep();
    void refreshLevel();
    void refreshFormatStep();
    void refreshPrompterStep();
    void refreshPhoneBox();

    SetupWizardModel* model_;
    bool onScreen_ = false;

    // Header and footer.
    QWidget* chips_ = nullptr;
    QList<SymbolLabel*> chipDots_;
    QList<QLabel*> chipTitles_;
    QPushButton* back_ = nullptr;
    QPushButton* forward_ = nullptr;
    QList<QWidget*> steps_;

    // Camera step.
    QWidget* cameraEmpty_ = nullptr;
    QWidget* cameraList_ = nullptr;
    QVBoxLayout* cameraRows_ = nullptr;
    QPushButton* cameraSearch_ = nullptr;
    PreviewBox* preview_ = nullptr;
    QStringList cameraKeys_;

    // Microphone step.
    QWidget* micEmpty_ = nullptr;
    QWidget* micList_ = nullptr;
    QVBoxLayout* micRows_ = nullptr;
    ChoiceRow* micDefault_ = nullptr;
    QPushButton* micSearch_ = nullptr;
    QWidget* levelRow_ = nullptr;
    LevelMeter* meter_ = nullptr;
    InfoBox* micWarning_ = nullptr;
    QStringList micKeys_;

    // Format and prompter steps.
    QList<FormatCard*> cards_;
    QList<ChoiceRow*> targetRows_;
    InfoBox* externalBox_ = nullptr;
    InfoBox* stripBox_ = nullptr;
    QWidget* phoneBox_ = nullptr;
    QWidget* phoneServing_ = nullptr;
    QWidget* qrFrame_ = nullptr;
    QLabel* qr_ = nullptr;
    QLabel* address_ = nullptr;
    QLabel* connection_ = nullptr;
    InfoBox* phoneInfo_ = nullptr;
    QString qrText_;
};
