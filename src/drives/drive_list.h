#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/window_system.h"

namespace tarvalis {

struct Program;
class Volumes;

// What VolumeLabel gives for a volume that cannot be read: 100 spaces, which no label equals.
inline const std::u16string UnreadableLabel(100, u' ');
inline constexpr std::u16string_view NoLabelText = u"Без названия";

// Rescans the letters D to Z on a device arrival or removal and brings DriveList up to date.
// Never consumes the message: the result always lets the default handling go on.
bool DeviceChangeHandler(Program& program, const WindowMessage& message);
// Appends the drive's entry unless an equal one is among the first DriveListCount entries.
void AddDriveEntry(Program& program, std::u16string_view drive);
// Lists the pending drive once its volume has become readable, and ends the polling.
void PollPendingMedia(Program& program);

// The probes use only the first character of the drive string.
std::u16string VolumeLabel(Volumes& volumes, std::u16string_view drive);
int HasMedia(Volumes& volumes, std::u16string_view drive);
int DriveTypeOf(Volumes& volumes, std::u16string_view drive);

}  // namespace tarvalis
