// The process-wide serial port: open, write, read with time-outs, close. Bytes and deadlines only;
// framing belongs to the command layers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestavi::serial {

// Device path for port number n: $KESTAVI_COM<n> when set and non-empty, else the n-th (1-based)
// of /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS*, each group in numeric order. Empty when none.
std::string ResolveDevice(int port);

// Opens the device exclusively and makes it the current port, then sets it raw 8N1 at the exact
// baud rate. *fd receives the descriptor, or -1 when the device cannot be opened (the open-failure
// trace is printed). True when open and configured; a failed line set-up leaves the port open.
// An earlier port that was not closed stays open.
bool Open(int port, int baud, int* fd);

// Writes all bytes within 10 ms per byte + 10 ms. True when every byte was handed to the terminal
// (its output queue; nothing waits for them to leave the wire); false when none or only part was.
bool Write(const uint8_t* bytes, size_t count);

// Reads up to count bytes. Ends when count bytes arrived, when the line stays quiet for
// intervalMs after a received byte, or 10 ms x count + 50 ms after the start. Returns the bytes
// received (0 when the port is closed or the line is silent or dropped; see LinkLost).
size_t Read(uint8_t* buffer, size_t count, int intervalMs);

// True once the device of the current port is gone: a read or write failed with EIO, ENXIO or
// ENODEV, the terminal hung up, or a silent read found its device node removed or naming another
// device. Cleared when a port opens; a close leaves it as it is.
bool LinkLost();
// LinkLost, after looking at the idle port without reading or writing: a hang-up or error on its
// descriptor, or its device node gone, marks it lost at once.
bool LookForLoss();

// Drops input received but not yet read.
void DiscardInput();

// Closes the current port. True when one was open. A read or write of another thread in progress
// ends at once; the descriptor is closed when it has, so no thread ever touches a reused number.
bool Close();

}  // namespace kestavi::serial
