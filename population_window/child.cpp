#include "population_window/child.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QStringList>
#include <QUndoStack>

#include "app/client.h"
#include "app/elided_path.h"
#include "app/menu_resources.h"
#include "app/status_bar.h"
#include "archive/archive.h"
#include "instrument/builtin_synth.h"
#include "midi/voice_exchange.h"
#include "population_window/grid_painting.h"
#include "population_window/locks_dialog.h"
#include "population_window/new_open.h"
#include "population_window/rename_dialog.h"
#include "population_window/voice_edit.h"
#include "sysex/syx_file.h"

namespace {

void ShowError(QWidget* owner, const QString& text, const QString& details = QString()) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Error"), text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);  // a file name in it may look like markup
    box.setInformativeText(details);
    box.exec();
}

// Why a voice cannot be used, for the message texts: "message 2, byte 10: ...".
QString VoiceFaultText(const VoiceBlockCheck& check) {
    return QString::fromStdString(DescribeVoiceFault(check));
}

// The note a new voice must sound at: the built-in synthesizer's audition, else middle C at
// velocity 100.
fm::NoteSpec EvolveNote() {
    fm::NoteSpec note;
    if (OBuiltinSynth* synth = OBuiltinSynth::Instance()) {
        const AuditionPlan& plan = synth->Settings().audition;
        note.key = plan.FirstKey();
        note.velocity = plan.velocity;
    }
    return note;
}

// Whether a kill that leaves `dead` individuals dead sets off auto-evolve (OPopulation's
// TryAutoEvolve, by the same settings).
bool AutoEvolves(int dead) {
    return GeneticsSettings.AutoEvolve != 0 && dead >= GeneticsSettings.AEWhen;
}

}  // namespace

// clang-format off
static const OCommandEntry<OChild> ChildCommands[] = {
    {Cmd::Kill,       &OChild::CmKill},
    {Cmd::Down,       &OChild::CmDown},
    {Cmd::Evolve,     &OChild::CmEvolve},
    {Cmd::Locks,      &OChild::CmLocks},
    {Cmd::FileSave,   &OChild::CmFileSave},
    {Cmd::FileSaveAs, &OChild::CmFileSaveAs},
    {Cmd::Home,       &OChild::CmHome},
    {Cmd::Left,       &OChild::CmLeft},
    {Cmd::Next,       &OChild::CmNext},
    {Cmd::Previous,   &OChild::CmPrevious},
    {Cmd::Receive,    &OChild::CmReceive},
    {Cmd::Rename,     &OChild::CmRename},
    {Cmd::Right,      &OChild::CmRight},
    {Cmd::Send,       &OChild::CmSend},
    {Cmd::Play,       &OChild::CmPlay},
    {Cmd::HoldA,      &OChild::CmHoldA},
    {Cmd::Favourite,  &OChild::CmFavourite},
    {Cmd::Up,         &OChild::CmUp},
    {Cmd::Undo,       &OChild::CmUndo},
    {Cmd::Redo,       &OChild::CmRedo},
    {Cmd::ExportVoice, &OChild::CmExportVoice},
    {Cmd::ExportBank,  &OChild::CmExportBank},
    {Cmd::SendBank,    &OChild::CmSendBank},
    {Cmd::PlayTarget,  &OChild::CmPlayTarget},
};
// clang-format on
const std::span<const OCommandEntry<OChild>> OChild::CommandTable{ChildCommands};

OChild::OChild(OClient* parent, OMidiIn* midiIn, OMidiOut* midiOut, const QString& fileName)
    : QMdiSubWindow(nullptr), client(parent), grid(nullptr), receiver(parent, midiIn, midiOut),
      bankSender(parent, midiOut), evolver(this),
      commands([this] { return Busy(); },
               [this](CommandId id) { DispatchFromTable(CommandTable, *this, id); }) {
    setAttribute(Qt::WA_DeleteOnClose);
    QUndoStack* undoStack = &document.UndoStack();
    // Undo and Redo are enabled, and named, after what the stack holds now.
    auto commandsChanged = [this] {
        if (client != nullptr && client->ActiveChild() == this) {
            client->UpdateCommands();
        }
    };
    connect(undoStack, &QUndoStack::canUndoChanged, this, commandsChanged);
    connect(undoStack, &QUndoStack::canRedoChanged, this, commandsChanged);
    connect(undoStack, &QUndoStack::undoTextChanged, this, commandsChanged);
    connect(undoStack, &QUndoStack::redoTextChanged, this, commandsChanged);
    // No maximise box: the window keeps the size of its grid and can be moved or minimised.
    setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    grid = new OGridView(this, document);
    if (client != nullptr) {
        grid->SetZoom(client->Zoom());
    }
    connect(grid, &OGridView::Clicked, this, &OChild::EvLButtonDown);
    setWidget(grid);  // the frame is fixed around it once the window sits in the client
    setWindowIcon(QApplication::windowIcon());
    // The commands that came while receiving or sending the bank run after it.
    connect(&receiver, &OReceiveController::Ended, &commands, &OCommandQueue::RunWaiting,
            Qt::QueuedConnection);
    connect(&bankSender, &OBankSendController::Ended, &commands, &OCommandQueue::RunWaiting,
            Qt::QueuedConnection);
    connect(&evolver, &OEvolveController::Ended, &commands, &OCommandQueue::RunWaiting,
            Qt::QueuedConnection);
    connect(&receiver, &OReceiveController::Received, this, &OChild::TakeReceivedVoice);
    connect(
        &receiver, &OReceiveController::Failed, this,
        [this](const QString& text, const QString& details) { ShowError(this, text, details); });
    connect(&bankSender, &OBankSendController::Failed, this,
            [this](const QString& text) { ShowError(this, text); });
    editRecordTimer.setSingleShot(true);
    editRecordTimer.setInterval(EditRecordDelayMs);
    connect(&editRecordTimer, &QTimer::timeout, this, [this] { RecordPendingEdit(); });

    // A new population breeds by the settings' defaults; a file with options of its own keeps
    // them (Load leaves these for a file without).
    if (client != nullptr) {
        document.population.options = client->BreedingDefaults();
    }
    if (!fileName.isEmpty()) {
        loadError = document.Load(fileName);
        PrefetchAnalyses();
    }
    setWindowTitle(document.Title());
    connect(&document, &OPopulationDocument::TitleChanged, this, &OChild::setWindowTitle);
    // An undo or redo has put a state back: shown whole, its cell selected.
    connect(&document, &OPopulationDocument::Restored, this, [this](int column, int row) {
        PrefetchAnalyses();
        InvalidateGrid();
        UpdateGenerationDisplay();
        UpdateLocksDisplay();
        SelectCell(column, row);
    });
    this->midiIn = midiIn;
    this->midiOut = midiOut;
    // Sent once the event loop runs: a window that is activated as it opens sends its voice
    // there, and this send is then left out, so the voice goes out once, not twice.
    initialSendPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (initialSendPending) {
                CmSend();
            }
        },
        Qt::QueuedConnection);
}

OChild::~OChild() {
    RecordPendingEdit();
    // A receive or a bank running is given up by its controller, without a word. The stack goes
    // with the document, after this object: it must not report to it.
    document.UndoStack().disconnect(this);
}

bool OChild::HandlesCommand(CommandId id) const {
    if (id == Cmd::Undo) {
        return UndoStack().canUndo();
    }
    if (id == Cmd::Redo) {
        return UndoStack().canRedo();
    }
    if (id == Cmd::PlayTarget) {
        return target != nullptr;
    }
    return TableHandles(CommandTable, id);
}

QString OChild::CommandText(CommandId id) const {
    const QUndoStack& undoStack = UndoStack();
    if (id == Cmd::Undo && undoStack.canUndo()) {
        return tr("&Undo %1\tCtrl+Z").arg(undoStack.undoText());
    }
    if (id == Cmd::Redo && undoStack.canRedo()) {
        return tr("Red&o %1\tCtrl+Shift+Z").arg(undoStack.redoText());
    }
    return {};
}

void OChild::CmUndo() {
    UndoStack().undo();
}

void OChild::CmRedo() {
    UndoStack().redo();
}

void OChild::DispatchCommand(CommandId id) {
    commands.Dispatch(id);
}

const QImage& OChild::ClientImage() const {
    return grid->Image();
}

void OChild::InvalidateGrid() {
    grid->Invalidate();
}

void OChild::SelectCell(int newColumn, int newRow) {
    const int oldColumn = document.column;
    const int oldRow = document.row;
    document.column = static_cast<std::int16_t>(newColumn);
    document.row = static_cast<std::int16_t>(newRow);
    grid->DrawSelectionChange(oldColumn, oldRow, newColumn, newRow);
    UpdateAgeDisplay();
    CmSend();
    UpdateSilentVoiceDisplay();
    if (client != nullptr)
        client->NotifyShownVoice(this);
}

std::optional<OShownVoice> OChild::ShownVoice() const {
    const OChromosome& current = document.Current();
    if (current.IsDead())
        return std::nullopt;
    OShownVoice shown;
    shown.block = current.data;
    shown.name = current.name;
    shown.generation = int(document.population.generation);
    shown.age = int(current.age);
    if (document.CheckVoice(CurrentIndex()).Ok())
        shown.editable = EditableVoiceBytes();
    const VoiceLocks& locks = document.population.options.locks;
    for (std::size_t part = 0; part < locks.size(); ++part)
        if (locks.test(part))
            shown.lockedParts.insert(voice_parts::PartName(part));
    if (target != nullptr) {
        shown.target = target->picture;
        shown.targetName = target->name.toStdString();
    }
    return shown;
}

void OChild::EditVoiceByte(std::uint16_t position, std::uint8_t value) {
    EditVoiceBytes({{position, value}});
}

void OChild::EditVoiceBytes(const std::vector<OByteEdit>& edits) {
    OChromosome& current = Current();
    // Up to three bytes, so that the merge key below stays one number per set of positions.
    bool usable = !edits.empty() && edits.size() <= 3 && !Busy() && !current.IsDead() &&
                  document.CheckVoice(CurrentIndex()).Ok();
    bool changes = false;
    QStringList labels;
    int mergeKey = 0, scale = 1;  // a single byte's key is its position, as before
    for (const OByteEdit& edit : edits) {
        const std::optional<OEditableByte> editable = FindEditableVoiceByte(edit.position);
        if (!usable || !editable || edit.value < editable->minValue ||
            edit.value > editable->maxValue) {
            usable = false;
            break;
        }
        changes = changes || current.data[edit.position] != edit.value;
        labels << QString::fromStdString(editable->Label());
        mergeKey += (edit.position + 1) * scale;
        scale *= 256;
    }
    if (!usable || !changes) {
        if (client != nullptr)
            client->NotifyShownVoice(this);  // the panel back to the voice as it stands
        return;
    }
    auto before = document.Snapshot();
    // An edit run names the voice before its first edit as the parent; the voice it ends with
    // is recorded once the run pauses.
    if (!pendingEdit || editedIndex != CurrentIndex()) {
        RecordPendingEdit();
        current.lineage = {VoiceOrigin::Edit,
                           document.population.generation,
                           {VoiceId(current.data.data(), current.data.size()), current.name},
                           {}};
        editedIndex = CurrentIndex();
    }
    for (const OByteEdit& edit : edits)
        current.data[edit.position] = edit.value;
    pendingEdit = current;
    editRecordTimer.start();
    PrefetchAnalyses();
    inEdit = true;
    SelectCell(document.column, document.row);  // drawn, shown in the panel and sent
    inEdit = false;
    document.RecordStep(tr("Edit %1").arg(labels.join(", ")), std::move(before), mergeKey - 1);
}

void OChild::UpdateAgeDisplay() {
    if (OStatusBar* bar = client != nullptr ? client->StatusBar() : nullptr) {
        const OChromosome& current = Current();
        bar->ShowAge(current.IsDead() ? -1 : static_cast<std::int16_t>(current.age));
        bar->ShowLineage(current.IsDead() ? nullptr : &current.lineage);
    }
}

void OChild::RecordVoice(const OChromosome& individual) const {
    archive::Archive* voices = client != nullptr ? client->VoiceArchive() : nullptr;
    if (voices == nullptr)
        return;
    const std::string file = document.HasFileName()
                                 ? QFileInfo(document.FileName()).absoluteFilePath().toStdString()
                                 : std::string();
    voices->Record(individual.data.data(), individual.data.size(), individual.lineage, file,
                   document.population.generation);
}

bool OChild::RecordPendingEdit(const OChromosome* heard) {
    editRecordTimer.stop();
    if (!pendingEdit)
        return false;
    RecordVoice(*pendingEdit);
    // The same voice whatever its checksums say: a send makes them anew.
    const bool same =
        heard != nullptr && VoiceId(heard->data.data(), heard->data.size()) ==
                                VoiceId(pendingEdit->data.data(), pendingEdit->data.size());
    pendingEdit.reset();
    return same;
}

void OChild::CmFavourite() {
    archive::Archive* voices = client != nullptr ? client->VoiceArchive() : nullptr;
    const OChromosome& current = Current();
    if (current.IsDead())
        return;
    if (voices == nullptr || !voices->Ok()) {
        ShowStatus(tr(NoArchiveText));
        return;
    }
    RecordPendingEdit();
    const std::uint64_t id = VoiceId(current.data.data(), current.data.size());
    std::optional<archive::Voice> row = voices->GetByVoiceId(id);
    if (!row) {
        // Not in the file yet (queued, or recording is off): recorded now and waited for.
        const bool recording = voices->Recording();
        voices->SetRecording(true);
        RecordVoice(current);
        voices->SetRecording(recording);
        voices->Flush();
        row = voices->GetByVoiceId(id);
    }
    if (row && voices->SetMark(row->row, archive::Mark::Favourite)) {
        ShowStatus(tr(FavouriteText).arg(QString::fromLatin1(current.name)));
    } else {
        ShowStatus(tr(NoArchiveText));
    }
}

void OChild::UpdateGenerationDisplay() {
    if (OStatusBar* bar = client != nullptr ? client->StatusBar() : nullptr) {
        bar->ShowGeneration(static_cast<std::int16_t>(document.population.generation));
    }
}

void OChild::UpdateLocksDisplay() {
    if (OStatusBar* bar = client != nullptr ? client->StatusBar() : nullptr) {
        bar->ShowLocks(static_cast<int>(document.population.options.locks.count()));
    }
    if (client != nullptr)
        client->NotifyShownVoice(this);  // the panel's lock marks
}

void OChild::EvMDIActivate(bool activated) {
    if (!activated) {
        // The compare key's release would go to the window that takes over, which sends its
        // own voice as it is activated.
        StopCompare();
    }
    if (activated) {
        UpdateGenerationDisplay();
        UpdateLocksDisplay();
        SelectCell(document.column, document.row);
    } else if (OStatusBar* bar = client != nullptr ? client->StatusBar() : nullptr) {
        bar->ShowLineage(nullptr);
        bar->ShowAge(-1);
        bar->ShowGeneration(-1);
        bar->ShowLocks(0);
    }
}

void OChild::EvLButtonDown(int x, int y) {
    if (x < 0 || y < 0 || Busy()) {
        return;
    }
    const Grid::Cell cell = Grid::HitTest(x, y);
    if (Grid::InGrid(cell)) {
        SelectCell(cell.column, cell.row);
    }
}

void OChild::CmKill() {
    auto before = document.Snapshot();
    Current().Kill();
    if (AutoEvolves(document.DeadCount())) {
        // Shown dead while the voices are heard, and not sent: the evolve's end selects the
        // cell, which sends its new voice. One step, the kill in it.
        grid->DrawSelectionChange(document.column, document.row, document.column, document.row);
        UpdateAgeDisplay();
        StartEvolve(tr("Delete and Evolve"), std::move(before));
    } else {
        SelectCell(document.column, document.row);
        document.RecordStep(tr("Delete"), std::move(before));
    }
}

void OChild::CmEvolve() {
    // A step also when all 32 were alive and nothing changed: the population is modified.
    StartEvolve(tr("Evolve"), document.Snapshot());
}

void OChild::StartEvolve(const QString& text, std::shared_ptr<const OPopulationState> before) {
    // Only the individuals and the generation come back: the options are the document's, and
    // nothing else changes them meanwhile (the window's commands wait).
    evolver.Start(document.population, EvolveNote(),
                  [this, text, before = std::move(before)](OPopulation& bred) mutable {
                      document.population.generation = bred.generation;
                      document.population.individuals = bred.individuals;
                      PrefetchAnalyses();
                      InvalidateGrid();
                      SelectCell(document.column, document.row);
                      UpdateGenerationDisplay();
                      document.RecordStep(text, std::move(before));
                      if (pendingSetup) {
                          const BreedingOptions setup = *pendingSetup;
                          pendingSetup.reset();
                          ApplyGeneticsSetup(setup);
                      }
                  });
}

void OChild::ApplyGeneticsSetup(const BreedingOptions& defaults) {
    if (Evolving()) {
        pendingSetup = defaults;  // the evolve's copy breeds by the options it began with
        return;
    }
    BreedingOptions options = document.population.options;
    options.audibleVoices = defaults.audibleVoices;
    options.inTune = defaults.inTune;
    options.mutationAmount = defaults.mutationAmount;
    if (options == document.population.options) {
        return;
    }
    auto before = document.Snapshot();
    document.population.options = options;
    document.RecordStep(tr("Genetics setup"), std::move(before));
}

bool OChild::CanLockCurrent() {
    // The locks keep the current voice's values: a voice that has none to give is refused.
    const QString name = QString::fromLatin1(Current().name);
    if (Current().IsDead()) {
        ShowError(this, tr("Cannot lock parts of \"%1\".").arg(name),
                  tr("The current individual is dead: select a living voice, whose values the "
                     "locked parts keep."));
        return false;
    }
    if (const VoiceBlockCheck check = document.CheckVoice(CurrentIndex()); !check.Ok()) {
        ShowError(this, tr("Cannot lock parts of \"%1\".").arg(name),
                  document.DamagedVoiceText(CurrentIndex(), check));
        return false;
    }
    return true;
}

void OChild::CmLocks() {
    if (!CanLockCurrent()) {
        return;
    }
    OLocksDialog dialog(this, document.population.options.locks);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    SetLocks(dialog.Locks());
}

void OChild::SetPartLocked(std::size_t part, bool locked) {
    if (part >= voice_parts::Count || Busy() || !CanLockCurrent()) {
        if (client != nullptr)
            client->NotifyShownVoice(this);  // the marks back to the locks as they stand
        return;
    }
    VoiceLocks locks = document.population.options.locks;
    locks.set(part, locked);
    SetLocks(locks);
}

void OChild::SetLocks(const VoiceLocks& locks) {
    auto before = document.Snapshot();
    BreedingOptions& options = document.population.options;
    options.locks = locks;
    options.lockSource = Current().data;
    options.lockName = Current().name;
    UpdateLocksDisplay();
    document.RecordStep(tr("Locks"), std::move(before));
}

void OChild::CmRename() {
    // The name is part of the voice block: a damaged one a file held stays as it is.
    if (const VoiceBlockCheck check = document.CheckVoice(CurrentIndex()); !check.Ok()) {
        ShowError(this, tr("Cannot rename \"%1\".").arg(QString::fromLatin1(Current().name)),
                  document.DamagedVoiceText(CurrentIndex(), check));
        return;
    }
    ORenameDialog dialog(this, Current());
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    auto before = document.Snapshot();
    Current().SetName(dialog.Name());
    SelectCell(document.column, document.row);
    document.RecordStep(tr("Rename"), std::move(before));
}

void OChild::CmReceive() {
    receiver.Start(CurrentIndex());
}

void OChild::TakeReceivedVoice(std::size_t target, const std::uint8_t* block) {
    // One step, recorded now that the voice is in.
    auto before = document.Snapshot();
    OChromosome& received = document.population.individuals[target];
    received.SetData(block);
    received.lineage = {VoiceOrigin::Receive, document.population.generation, {}, {}};
    RecordVoice(received);
    if (target == CurrentIndex())
        UpdateAgeDisplay();
    PrefetchAnalyses();
    InvalidateGrid();
    document.RecordStep(tr("Receive"), std::move(before));
}

void OChild::CmSend() {
    initialSendPending = false;
    if (midiOut == nullptr || !Current().IsSendable()) {
        return;
    }
    // The recording played for comparison gives way to the voice heard next.
    if (OBuiltinSynth* synth = OBuiltinSynth::Instance(); target != nullptr && synth != nullptr) {
        synth->StopClip();
    }
    // Queued, not awaited: the window goes on at once, and a newer audition takes the place of
    // this one if it has not started yet.
    const VoiceBlockCheck check = AuditionVoice(*midiOut, Current());
    // Heard: recorded, but an edit run's voices only once the run pauses.
    if (check.Ok() && !inEdit && !RecordPendingEdit(&Current()))
        RecordVoice(Current());
    OStatusBar* bar = client != nullptr ? client->StatusBar() : nullptr;
    if (bar == nullptr) {
        return;
    }
    if (!check.Ok()) {
        sendRefusal = tr("Voice not sent: \"%1\" is damaged, %2.")
                          .arg(QString::fromLatin1(Current().name), VoiceFaultText(check));
        bar->showMessage(sendRefusal);
    } else if (!sendRefusal.isEmpty() && bar->currentMessage() == sendRefusal) {
        bar->clearMessage();  // the last refusal no longer applies
    }
}

void OChild::CmPlay() {
    CmSend();
}

void OChild::SetTarget(std::shared_ptr<const OSoundTarget> recording) {
    target = std::move(recording);
    if (client != nullptr) {
        client->NotifyShownVoice(this);
        client->UpdateCommands();
    }
}

void OChild::CmPlayTarget() {
    if (target == nullptr) {
        return;
    }
    OBuiltinSynth* synth = OBuiltinSynth::Instance();
    QString why;
    if (synth == nullptr) {
        why = tr("this program has no built-in synthesizer, whose audio output plays it");
    } else if (!synth->AudioStarted()) {
        why = tr("it plays through the built-in synthesizer's audio output, and the built-in "
                 "synthesizer is not the MIDI output device (Config > MIDI setup...)");
    } else if (!synth->AudioRunning()) {
        why = QString::fromStdString(synth->NoOutputText());
    } else if (!synth->PlayClip(target->samples, target->sampleRate,
                                target->picture ? &target->picture->analysis : nullptr)) {
        why = tr("the audio output does not take it now");
    }
    ShowStatus(why.isEmpty() ? tr(PlayingTargetText).arg(target->name)
                             : tr(TargetUnheardText).arg(why));
}

void OChild::CmHoldA() {
    if (client == nullptr || !Current().IsSendable()) {
        return;
    }
    client->HoldA(Current());
    ShowStatus(tr(HeldAText).arg(QString::fromLatin1(Current().name)));
}

void OChild::StartCompare() {
    // Not while a receive or a bank holds the port, nor while an evolve hears its voices.
    if (comparing || midiOut == nullptr || client == nullptr || Busy()) {
        return;
    }
    if (!client->HeldA()) {
        ShowStatus(tr(NothingHeldText));
        return;
    }
    comparing = true;
    OChromosome a = *client->HeldA();  // the send fixes its checksums in a copy
    AuditionVoice(*midiOut, a);
    if (OStatusBar* bar = client->StatusBar()) {
        bar->showMessage(tr(PlayingAText).arg(QString::fromLatin1(a.name)));  // while held
    }
}

void OChild::EndCompare() {
    if (comparing) {
        StopCompare();
        CmSend();
    }
}

void OChild::StopCompare() {
    if (!comparing) {
        return;
    }
    comparing = false;
    OStatusBar* bar = client->StatusBar();
    if (bar != nullptr && bar->currentMessage().startsWith(tr(PlayingAText).section('%', 0, 0))) {
        bar->clearMessage();
    }
}

void OChild::keyPressEvent(QKeyEvent* event) {
    if (event->key() != CompareKey) {
        QMdiSubWindow::keyPressEvent(event);
        return;
    }
    event->accept();
    if (!event->isAutoRepeat()) {
        StartCompare();
    }
}

void OChild::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() != CompareKey) {
        QMdiSubWindow::keyReleaseEvent(event);
        return;
    }
    event->accept();
    if (!event->isAutoRepeat()) {
        EndCompare();
    }
}

void OChild::SetZoom(int percent) {
    grid->SetZoom(percent);
    if (parentWidget() != nullptr && !isMinimized()) {
        FitGrid();
    }
}

void OChild::FitGrid() {
    // The fixed size of the frame let go, then taken again round the grid's size.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setFixedSize(sizeHint());
}

void OChild::PrefetchAnalyses() {
    ::PrefetchAnalyses(document.population, CurrentIndex(), WindowAuditionPlan());
}

void OChild::UpdateSilentVoiceDisplay() {
    OStatusBar* bar = client != nullptr ? client->StatusBar() : nullptr;
    if (bar == nullptr) {
        return;
    }
    const OChromosome& current = Current();
    bool silent = false;
    if (current.IsSendable() && (sendRefusal.isEmpty() || bar->currentMessage() != sendRefusal)) {
        silent = IsSilentVoice(current.data, WindowAuditionPlan());
    }
    if (silent) {
        bar->showMessage(tr(SilentVoiceText));
    } else if (bar->currentMessage() == tr(SilentVoiceText)) {
        bar->clearMessage();
    }
}

void OChild::CmHome() {
    SelectCell(0, 0);
}

void OChild::CmUp() {
    if (document.row > 0) {
        SelectCell(document.column, document.row - 1);
    }
}

void OChild::CmDown() {
    if (document.row < Grid::Rows - 1) {
        SelectCell(document.column, document.row + 1);
    }
}

void OChild::CmLeft() {
    if (document.column > 0) {
        SelectCell(document.column - 1, document.row);
    }
}

void OChild::CmRight() {
    if (document.column < Grid::Columns - 1) {
        SelectCell(document.column + 1, document.row);
    }
}

void OChild::CmNext() {
    if (document.column < Grid::Columns - 1) {
        SelectCell(document.column + 1, document.row);
    } else if (document.row < Grid::Rows - 1) {
        SelectCell(0, document.row + 1);
    } else {
        SelectCell(0, 0);
    }
}

void OChild::CmPrevious() {
    if (document.column > 0) {
        SelectCell(document.column - 1, document.row);
    } else if (document.row > 0) {
        SelectCell(Grid::Columns - 1, document.row - 1);
    } else {
        SelectCell(Grid::Columns - 1, Grid::Rows - 1);
    }
}

void OChild::CmFileSave() {
    Save();
}

void OChild::CmFileSaveAs() {
    SaveAs();
}

bool OChild::Save() {
    if (!document.HasFileName()) {
        return SaveAs();
    }
    return SaveTo(document.FileName());
}

bool OChild::SaveAs() {
    QFileDialog dialog(this, tr("Save As"), QString(), QString::fromLatin1(FileFilter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QString::fromLatin1(DefaultSuffix));
    // Choosing another population's file asks before replacing it (the dialog's own question),
    // so a slip in the dialog cannot destroy a file.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    const QString path = dialog.selectedFiles().constFirst();
    // Two windows of one file would overwrite each other's saves: the other window keeps it.
    if (OChild* holder = client != nullptr ? WindowOfFile(*client, path) : nullptr;
        holder != nullptr && holder != this) {
        ShowError(this, tr("Cannot save \"%1\".\n%2").arg(ElidedPath(path), tr(OpenElsewhereText)));
        return false;
    }
    return SaveTo(path);
}

bool OChild::SaveTo(const QString& path) {
    const QString why = document.Save(path);
    if (!why.isEmpty()) {
        ShowError(this, tr("Cannot save \"%1\".\n%2").arg(ElidedPath(path), why));
        return false;
    }
    return true;
}

void OChild::ReplaceCurrentVoice(const std::uint8_t* block, const Lineage& lineage,
                                 const QString& stepText) {
    auto before = document.Snapshot();
    Current().SetData(block);
    Current().lineage = lineage;
    PrefetchAnalyses();
    InvalidateGrid();
    SelectCell(document.column, document.row);  // shows the new individual and lets it be heard
    document.RecordStep(stepText, std::move(before));
}

void OChild::LoadPopulation(const OPopulation& population) {
    document.population = population;
    document.SetModified(true);
    PrefetchAnalyses();
    InvalidateGrid();
}

void OChild::LoadVoices(const std::vector<std::vector<std::uint8_t>>& voices,
                        const std::vector<Lineage>& lineages, bool record) {
    document.LoadVoices(voices, lineages);
    for (std::size_t i = 0; record && i < voices.size() && i < OPopulation::Size; ++i) {
        if (!document.population.individuals[i].IsDead())
            RecordVoice(document.population.individuals[i]);
    }
    PrefetchAnalyses();
    InvalidateGrid();
}

QString OChild::AskExportPath(const QString& title, const QString& suggestedName) {
    QFileDialog dialog(this, title, QString(), QString::fromLatin1(SysExFilter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QString::fromLatin1(SysExSuffix));
    dialog.selectFile(suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    return dialog.selectedFiles().constFirst();
}

void OChild::ShowStatus(const QString& text) {
    if (OStatusBar* bar = client != nullptr ? client->StatusBar() : nullptr) {
        bar->showMessage(text, 5000);
    }
}

void OChild::CmExportVoice() {
    if (const VoiceBlockCheck check = document.CheckVoice(CurrentIndex()); !check.Ok()) {
        ShowError(this, tr("Cannot export \"%1\".").arg(QString::fromLatin1(Current().name)),
                  document.DamagedVoiceText(CurrentIndex(), check));
        return;
    }
    const QString path = AskExportPath(tr("Export voice"), document.VoiceExportName());
    if (path.isEmpty()) {
        return;
    }
    const QString why = document.ExportVoice(path);
    if (!why.isEmpty()) {
        ShowError(this, tr("Cannot export \"%1\".\n%2").arg(ElidedPath(path), why));
        return;
    }
    ShowStatus(tr("Voice exported to %1").arg(path));
}

void OChild::CmExportBank() {
    const int dead = document.DeadCount();
    // A dead individual goes into its slot as it is; the dialog says how many there are.
    QString title = tr("Export bank");
    if (dead == 1) {
        title += tr(" (1 dead individual goes in as it is)");
    } else if (dead > 1) {
        title += tr(" (%1 dead individuals go in as they are)").arg(dead);
    }
    const QString path = AskExportPath(title, document.BankExportName());
    if (path.isEmpty()) {
        return;
    }
    const QString why = document.ExportBank(path);
    if (!why.isEmpty()) {
        ShowError(this, tr("Cannot export \"%1\".\n%2").arg(ElidedPath(path), why));
        return;
    }
    ShowStatus(tr("Bank exported to %1").arg(path));
}

void OChild::CmSendBank() {
    QMessageBox box(QMessageBox::Question, tr("Send bank"), QString::fromLatin1(SendBankQuestion),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) {
        return;
    }
    bankSender.Start(BankDump(DeviceNibble()));
}

bool OChild::CanClose() {
    if (!document.Modified()) {
        return true;
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("Population has changed."),
                    QStringLiteral("Do you want to save \"%1\"?").arg(ElidedPath(windowTitle())),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box.setTextFormat(Qt::PlainText);  // the title is a path, which may look like markup
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Save();  // closes only when nothing is lost
    case QMessageBox::No:
        return true;
    default:
        return false;
    }
}

// The frame's size is known once the window has its title bar, inside the client: fixed from
// then on. Not the layout's fixed-size constraint, which would also squeeze the minimised
// window to its bare margins, leaving no room for its title and buttons.
void OChild::changeEvent(QEvent* event) {
    QMdiSubWindow::changeEvent(event);
    const bool frameChanged =
        event->type() == QEvent::ParentChange || event->type() == QEvent::StyleChange;
    // Back from minimised: the zoom may have changed meanwhile.
    const bool restored = event->type() == QEvent::WindowStateChange && !isMinimized();
    if ((frameChanged || restored) && parentWidget() != nullptr && !isMinimized()) {
        FitGrid();
    }
}

void OChild::closeEvent(QCloseEvent* event) {
    if (!CanClose()) {
        event->ignore();
        return;
    }
    QMdiSubWindow::closeEvent(event);
}

std::string OChild::TraceState() const {
    const std::size_t index = CurrentIndex();
    const bool dead = document.population.individuals[index].IsDead();
    return "cell " + std::to_string(index) + (dead ? ", dead" : ", alive") + ", generation " +
           std::to_string(document.population.generation);
}
