// vslot: the desktop stand-in for the controller's slot I/O library.
//
// It implements the six C functions that the card library imports (GetSlotAddr,
// IoReadByte, IoWriteByte, Slot_Register_Interrupt, Slot_Interrupt_Done,
// Slot_Interrupt_Close) for a virtual controller with eight slots, and gives tests and
// tools this C++ API to put devices into those slots.
//
// With no configuration every slot holds a FirmwareCard (vslot/firmware.h), so an
// application that registers a card runs out of the box.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "vslot/export.h"
#include "wire/window.h"

namespace vslot {

constexpr uint8_t kSlotCount = 8;
// Every slot's register window spans this many bytes from its base address.
constexpr uint32_t kWindowSize = 0x100;

// What GetSlotAddr returns for a slot (0..7); 0 for any other slot number.
VSLOT_API uint32_t slot_base(uint8_t slot);

// A device in a slot. read and write get window offsets (0 .. kWindowSize-1); vslot calls
// them for one slot from one thread at a time.
class VSLOT_API Device {
  public:
    virtual ~Device();
    virtual uint8_t read(uint32_t offset) = 0;
    virtual void write(uint32_t offset, uint8_t value) = 0;

    // The slot the device sits in, or -1 while it sits in none.
    int slot() const { return slot_.load(std::memory_order_relaxed); }

  protected:
    // Raises the slot's interrupt line (see raise_interrupt below); nothing when unplugged.
    void raise_interrupt();

  private:
    // The slot table sets it when the device is plugged in or taken out; a device may raise
    // its interrupt from a thread of its own meanwhile.
    friend class SlotTable;
    std::atomic<int> slot_{-1};
};

// Puts a device into a slot, replacing what was there; nullptr leaves the slot empty. An
// address in no device's window reads 0xFF, and writes to it are ignored.
VSLOT_API void plug(uint8_t slot, std::shared_ptr<Device> device);
// The device in a slot, or nullptr.
VSLOT_API std::shared_ptr<Device> device_in(uint8_t slot);
// Puts a fresh card into every slot that the configuration gives one (every slot by
// default; the others are left empty), closes every interrupt registration (releasing
// a thread that waits on it) and sets the interrupt counters back to zero. The slots keep
// their interrupt handles.
VSLOT_API void reset_all();

// Raises a slot's interrupt: when the slot is registered and its last interrupt has been
// acknowledged (Slot_Interrupt_Done), the event is signalled at once; otherwise the
// interrupt stays pending and signals the event at the next acknowledgement.
VSLOT_API void raise_interrupt(uint8_t slot);

// What the slot I/O functions have seen of a slot's interrupt, for tests and tools.
struct InterruptCounters {
    bool registered = false;
    uint32_t registrations = 0;
    uint32_t signals = 0;
    uint32_t acknowledgements = 0;
    uint32_t closes = 0;
    // An interrupt is signalled and not yet acknowledged; another waits behind it.
    bool in_service = false;
    bool pending = false;
};
VSLOT_API InterruptCounters interrupt_counters(uint8_t slot);

// ---- The scripted register device ------------------------------------------------------
//
// Keeps the 32 pages of 32 mailbox cells (page 30 is never selected) and records every
// access in order. A test programs what the command cell reads, what the reply cells hold
// for each direct command code, and the identification byte.
class VSLOT_API ScriptedDevice : public Device {
  public:
    struct Access {
        bool write;       // false for a read
        uint32_t offset;  // window offset
        uint8_t value;    // value written, or value the read returned
        uint8_t page;     // page selected before the access (a write to REG_SEQUENCE
                          // records the page it replaces)
        bool operator==(const Access&) const = default;
    };

    ScriptedDevice();

    uint8_t read(uint32_t offset) override;
    void write(uint32_t offset, uint8_t value) override;

    // REG_CARD_ID reads this byte (0x44 by default).
    void set_card_id(uint8_t id);
    // The next reads of the page's command cell return these values in order; after them
    // every read returns `then`. A page with no script reads 0 (the card took the packet,
    // or finished the direct command, at once).
    void script_command_cell(uint8_t page, std::vector<uint8_t> reads, uint8_t then = 0);
    // When this code is written into the direct page's command cell, the reply bytes are
    // stored from cell 0 on (the other cells keep their contents).
    void on_direct(uint8_t code, std::vector<uint8_t> reply);
    // A cell that reads back something other than what was written, until cleared.
    void force_cell(uint8_t page, uint8_t cell, uint8_t value);
    void clear_forced();

    // Direct access to the stored cells, without recording.
    void set_cell(uint8_t page, uint8_t cell, uint8_t value);
    uint8_t cell(uint8_t page, uint8_t cell) const;
    // The last value written to REG_SEQUENCE (0 at start).
    uint8_t selected_page() const;

    // A copy of the accesses recorded so far, and a way to forget them.
    std::vector<Access> accesses() const;
    void clear_accesses();

  private:
    struct Script {
        std::vector<uint8_t> reads;
        size_t next = 0;
        uint8_t then = 0;
        bool active = false;
    };
    struct Forced {
        bool active = false;
        uint8_t value = 0;
    };
    mutable std::mutex mutex_;
    uint8_t card_id_ = zarvik::wire::kCardIdD;
    uint8_t selected_ = 0;
    uint8_t cells_[zarvik::wire::kPageCount][zarvik::wire::kCellCount] = {};
    Forced forced_[zarvik::wire::kPageCount][zarvik::wire::kCellCount] = {};
    Script scripts_[zarvik::wire::kPageCount];
    std::vector<uint8_t> replies_[256];
    bool has_reply_[256] = {};
    std::vector<Access> accesses_;
};

// ---- The virtual card ------------------------------------------------------------------
//
// Answers as the card does: identification byte 0x44, 30 queued pages taken in ring
// order, the direct page with its command cell and the interrupt-code cell. The firmware
// behind it is a set of overridable steps; FirmwareCard (vslot/firmware.h) is the full
// model built on them, and the card that every slot holds by default.
class VSLOT_API VirtualCard : public Device {
  public:
    // The version that the firmware-version command (GET_FW_VERSION) reports unless told
    // otherwise.
    static constexpr uint32_t kFirmwareVersion = 0x00010203;

    struct Record {
        bool direct;                 // false: a queued packet; true: a direct command
        uint8_t page;                // queued page, or 31 for a direct command
        std::vector<uint8_t> bytes;  // packet bytes, or the code then cells 16..25
        bool operator==(const Record&) const = default;
    };

    explicit VirtualCard(uint8_t card_id = zarvik::wire::kCardIdD);
    ~VirtualCard() override;

    uint8_t read(uint32_t offset) override;
    void write(uint32_t offset, uint8_t value) override;

    // The reply bytes that a direct command code leaves from cell 0 on.
    void set_direct_reply(uint8_t code, std::vector<uint8_t> reply);
    // Packets and direct commands taken so far, in the order the card took them; at most
    // the latest kLogCapacity of them.
    static constexpr size_t kLogCapacity = 100000;
    std::vector<Record> log() const;
    void clear_log();

  protected:
    // The steps below are called with the card's state locked (mutex_).

    // One register access of the host.
    virtual uint8_t read_register(uint32_t offset);
    virtual void write_register(uint32_t offset, uint8_t value);
    // The host wrote 1 into a queued page's command cell. This card takes every pending
    // page at once.
    virtual void page_handed_over();
    // The host wrote a nonzero code into the direct page's command cell. This card runs it
    // at once with run_direct.
    virtual void direct_started(uint8_t code);
    // Once per packet, in ring order.
    virtual void take_packet(uint8_t page, const uint8_t* bytes, uint8_t length);
    // Fills the reply cells of the direct page. Returning false leaves the command cell busy.
    virtual bool run_direct(uint8_t code, uint8_t* direct_cells);

    // The page that the card takes next: the first page in ring order, from the one after
    // the page last taken, whose command cell holds 1. False when none does.
    bool next_pending_page(uint8_t& page) const;
    // Takes a pending page: take_packet with the cells written since the page was last
    // taken, the log, and the command cell freed.
    void take_page(uint8_t page);
    // How many cells of a pending page the host has written: the packet's length.
    uint8_t pending_length(uint8_t page) const { return written_extent_[page]; }
    // Frees every pending page without taking it; the ring starts again at page 0.
    void drop_pending_pages();
    // The cells of a page (0..31).
    uint8_t* page_cells(uint8_t page) { return cells_[page]; }
    const uint8_t* page_cells(uint8_t page) const { return cells_[page]; }
    uint8_t selected_page() const { return selected_; }
    uint8_t card_id() const { return card_id_; }
    // Copies the reply set with set_direct_reply for `code`, if any, from cell 0 on.
    bool apply_set_reply(uint8_t code, uint8_t* direct_cells) const;

    mutable std::mutex mutex_;

  private:
    // A record as the log keeps it, its bytes in place: a card takes a packet or a direct
    // command at every few host accesses, and a long run takes millions.
    struct LogEntry {
        bool direct;
        uint8_t page;
        uint8_t length;
        std::array<uint8_t, zarvik::wire::kCellCount> bytes;
    };

    void take_pending_pages();
    void add_to_log(bool direct, uint8_t page, const uint8_t* bytes, uint8_t length);

    uint8_t card_id_;
    uint8_t selected_ = 0;
    uint8_t cells_[zarvik::wire::kPageCount][zarvik::wire::kCellCount] = {};
    uint8_t written_extent_[zarvik::wire::kPageCount] =
        {};                  // cells 0..n-1 written since the last take
    uint8_t next_page_ = 0;  // where the search for pending pages starts
    // Bit p set: queued page p's command cell holds 1 (handed over, not yet taken).
    uint32_t pending_pages_ = 0;
    std::vector<uint8_t> replies_[256];
    bool has_reply_[256] = {};
    std::vector<LogEntry> log_;
};

}  // namespace vslot
