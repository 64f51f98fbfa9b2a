#pragma once
// The voice block's bytes that the voice panel edits: every gene with a range (minValue below
// maxValue in the gene table), the name field aside, which Rename edits. Each comes with the
// name the editor and the undo step give it ("OP2 OUT", "ALGORITHM") and the lockable part
// that holds it (voice_parts), in the editor's order: the operators' parameters as the voice
// block has them per operator, then the voice-wide ones.

#include <cstdint>
#include <optional>
#include <vector>

#include "voice_panel/shown_voice.h"

const std::vector<OEditableByte>& EditableVoiceBytes();
// The editable byte at `position`; nullopt for a fixed byte, the name field or no byte.
std::optional<OEditableByte> FindEditableVoiceByte(std::uint16_t position);
