#include "core/monitor/Received.h"

#include <algorithm>

void ReceivedHook::Join(ReceivedConsumer* consumer) {
    if (std::find(consumers.begin(), consumers.end(), consumer) == consumers.end()) consumers.push_back(consumer);
}

void ReceivedHook::Leave(ReceivedConsumer* consumer) {
    consumers.erase(std::remove(consumers.begin(), consumers.end(), consumer), consumers.end());
}

void ReceivedHook::HandOn() {
    if (bytes.empty()) return;
    const ReceivedPiece piece{bytes.data(), times.data(), bytes.size()};
    // A consumer may leave while it takes the piece (a log that fails stops).
    const std::vector<ReceivedConsumer*> now = consumers;
    for (ReceivedConsumer* consumer : now) consumer->TakeReceived(piece);
    bytes.clear();
    times.clear();
}
