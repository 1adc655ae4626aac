#pragma once

#include "core/KeyWriteQueue.h"

namespace kivo {

struct AppContext;
class DeviceData;
class DeviceManager;
class DeviceWorker;

// The key-map and knob writes behind commands 9 (the queued key changes) and 8 (the knob's
// changed functions). Pages queue a change and then the command; the worker drains every
// change queued so far in one transaction.
//
// Threads: Queue and Pending any thread; Register before the worker starts; the writes on the
// worker.
class KeyWriter {
public:
    KeyWriter(AppContext& context, DeviceManager& devices, DeviceData& data);

    // Registers commands 8 and 9 (dropped while the keyboard is offline; the changes stay
    // queued for the next command 9).
    void Register(DeviceWorker& worker);
    // Queues a change and command 9 (once).
    void Queue(const KeyWrite& write);
    KeyWriteQueue& Pending() { return pending_; }

    // Command 9: the queued changes of the current profile, oldest first. A model whose
    // firmware takes no single-key writes gets the four layers instead. A failed entry marks
    // its layer for a whole resend with the next command 9.
    void WriteKeys();
    // Command 8: every changed knob function as one entry at its action's position (none for
    // an unknown position).
    void WriteKnob();

private:
    bool SingleKeysRefused() const;
    bool WriteOne(const KeyWrite& write);

    AppContext& context_;
    DeviceManager& devices_;
    DeviceData& data_;
    KeyWriteQueue pending_;
};

} // namespace kivo
