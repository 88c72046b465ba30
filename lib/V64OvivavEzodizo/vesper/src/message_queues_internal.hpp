// The guest-side core shared by sends, receives and the delivery of posted messages.
#pragma once
#include <cstdint>

namespace vesper::detail {

// Whether the queue has room for one more message. A queue of capacity 0 or less never has.
bool queue_has_room(uint8_t* rdram, uint32_t queue);
// Stores a message into a queue that has room (at the head for a jam) and readies the first
// waiting receiver.
void store_message(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam);

} // namespace vesper::detail
