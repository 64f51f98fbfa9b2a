#include "population_window/population_document.h"

#include <QByteArray>
#include <QFileInfo>
#include <QUndoStack>
#include <cstdio>
#include <cstdlib>

#include "app/recent_files.h"
#include "population_window/file_writing.h"
#include "population_window/undo_step.h"
#include "sysex/syx_file.h"

namespace {

// Why the population file reader refused a file it could open, for the message box.
QString DescribeRefusal(const PopulationReadFault& fault) {
    using Cause = PopulationReadFault::Cause;
    switch (fault.cause) {
    case Cause::NotPopulationFile:
        return QObject::tr("It is not a Mutara population file.");
    case Cause::VoiceLength:
        return QObject::tr("Its voices are %1 bytes long; Mutara's voices are %2 bytes.")
            .arg(fault.voiceLength)
            .arg(VoiceLength());
    case Cause::DamagedVoice: {
        const QString which = fault.name.empty()
                                  ? QObject::tr("Individual %1 of %2")
                                        .arg(fault.individual + 1)
                                        .arg(OPopulation::Size)
                                  : QObject::tr("Individual %1 of %2, \"%3\",")
                                        .arg(fault.individual + 1)
                                        .arg(OPopulation::Size)
                                        .arg(QString::fromLatin1(fault.name.c_str()));
        return QObject::tr("%1 has a damaged voice: %2.")
            .arg(which, QString::fromStdString(DescribeVoiceFault(fault.voice)));
    }
    case Cause::None:
    case Cause::Truncated:
        break;
    }
    return QObject::tr("The file is truncated or damaged.");
}

QByteArray AsBytes(const std::vector<std::uint8_t>& dump) {
    return QByteArray(reinterpret_cast<const char*>(dump.data()), qsizetype(dump.size()));
}

}  // namespace

OPopulationDocument::OPopulationDocument() : undoStack(new QUndoStack(this)) {
    undoStack->setUndoLimit(UndoLimit);
}

OPopulationDocument::~OPopulationDocument() = default;

QString OPopulationDocument::Load(const QString& path) {
    QString why;
    std::FILE* file = OpenRegularFile(path, &why);
    if (file == nullptr) {
        return why;
    }
    PopulationReadFault fault;
    const bool read = population.Read(file, &fault);
    std::fclose(file);
    if (!read) {
        return DescribeRefusal(fault);
    }
    SetFileName(path);
    return {};
}

// The old file stays whole until the new one is complete (ReplaceFileContents).
QString OPopulationDocument::Save(const QString& path) {
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&bytes, &size);
    bool written = memory != nullptr && population.Write(memory);
    if (memory != nullptr) {
        written = std::fclose(memory) == 0 && written;
    }
    const QByteArray contents(bytes, static_cast<qsizetype>(size));
    std::free(bytes);

    const QString why = written ? ReplaceFileContents(path, contents) : tr("Out of memory.");
    if (!why.isEmpty()) {
        return why;
    }
    SetFileName(path);
    SetModified(false);
    RecentFiles::Add(path);
    return {};
}

QString OPopulationDocument::ExportVoice(const QString& path) const {
    return ReplaceFileContents(path, AsBytes(VoiceDumpOf(Current().data.data())));
}

QString OPopulationDocument::ExportBank(const QString& path) const {
    return ReplaceFileContents(path, AsBytes(BankDump()));
}

QString OPopulationDocument::VoiceExportName() const {
    QString base = QString::fromLatin1(GetVoiceName(Current().data.data())).trimmed();
    base.replace(QLatin1Char('/'), QLatin1Char('_'));
    return (base.isEmpty() ? tr("voice") : base) + QStringLiteral(".syx");
}

QString OPopulationDocument::BankExportName() const {
    return HasFileName() ? QFileInfo(fileName).completeBaseName() + QStringLiteral(".syx")
                         : QStringLiteral("bank.syx");
}

QString OPopulationDocument::Title() const {
    return HasFileName() ? fileName : QString::fromLatin1(UntitledTitle);
}

void OPopulationDocument::SetFileName(const QString& path) {
    fileName = path;
    emit TitleChanged(Title());
}

bool OPopulationDocument::Modified() const {
    return !undoStack->isClean();
}

void OPopulationDocument::SetModified(bool modified) {
    if (modified) {
        undoStack->resetClean();
    } else {
        undoStack->setClean();
    }
}

int OPopulationDocument::DeadCount() const {
    int dead = 0;
    for (const OChromosome& individual : population.individuals) {
        dead += individual.IsDead() ? 1 : 0;
    }
    return dead;
}

std::vector<std::uint8_t> OPopulationDocument::BankDump(std::uint8_t device) const {
    std::vector<const std::uint8_t*> blocks;
    for (const OChromosome& individual : population.individuals) {
        blocks.push_back(individual.data.data());
    }
    return BankDumpOf(blocks, device);
}

void OPopulationDocument::LoadVoices(const std::vector<std::vector<std::uint8_t>>& voices) {
    for (std::size_t i = 0; i < voices.size() && i < OPopulation::Size; ++i) {
        if (voices[i].size() == VoiceLength()) {
            population.individuals[i].SetData(voices[i].data());
        }
    }
    SetModified(true);
}

std::shared_ptr<const OPopulationState> OPopulationDocument::Snapshot() const {
    // The state the step on top left behind, when nothing has changed it since; else a state
    // that shares with it what is unchanged.
    const int top = undoStack->index() - 1;
    const OPopulationState* like = nullptr;
    if (top >= 0) {
        if (const auto* step = dynamic_cast<const OPopulationStep*>(undoStack->command(top))) {
            const std::shared_ptr<const OPopulationState>& after = step->After();
            if (after->Holds(population, column, row)) {
                return after;
            }
            like = after.get();
        }
    }
    return OPopulationState::Of(population, column, row, like);
}

void OPopulationDocument::RecordStep(const QString& text,
                                     std::shared_ptr<const OPopulationState> before) {
    auto after = OPopulationState::Of(population, column, row, before.get());
    undoStack->push(new OPopulationStep(*this, text, std::move(before), std::move(after)));
}

void OPopulationDocument::Restore(const OPopulationState& state) {
    state.PutInto(population);
    emit Restored(state.column, state.row);
}
