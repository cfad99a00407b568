// The bytes read from the terminal and not yet taken, where the key
// decoder and the answers to the terminal probes find them.
#pragma once

#include <cstddef>
#include <cstdint>

const std::uint8_t *TtyInput();
std::size_t TtyInputLength();
// No room for more: the bytes read are to be taken first.
bool TtyInputFull();
void DropTtyInput(std::size_t offset, std::size_t count);
enum class ReadResult { Read, Nothing, Full, Gone };
// Reads what the terminal has (as much as there is room for), or one byte
// only, so that what follows a key stays for whoever reads next. Nothing:
// no input waits. Gone: the terminal has hung up.
ReadResult ReadTtyInput(bool oneByte);
