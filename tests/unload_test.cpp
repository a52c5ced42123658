// The library loaded and unloaded at run time while interrupt reception is on: the unload
// ends every interrupt thread before the library's code and locks are gone, also a thread
// that still waits for its slot's event.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/system.h"
#include "support/threads.h"
#include "vslot/vslot.h"
#include "zarvik.h"

namespace {

// Loading by path, as the system offers it.
#if defined(_WIN32)
void* load() {
    return LoadLibraryA(ZARVIK_LIBRARY_PATH);
}
void* symbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
bool unload(void* handle) {
    return FreeLibrary(static_cast<HMODULE>(handle)) != 0;
}
bool loaded() {
    return GetModuleHandleA(ZARVIK_LIBRARY_PATH) != nullptr;
}
std::string load_error() {
    return "error " + std::to_string(GetLastError());
}
#else
void* load() {
    return dlopen(ZARVIK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
}
void* symbol(void* handle, const char* name) {
    return dlsym(handle, name);
}
bool unload(void* handle) {
    return dlclose(handle) == 0;
}
bool loaded() {
    void* handle = dlopen(ZARVIK_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}
std::string load_error() {
    const char* error = dlerror();
    return error != nullptr ? error : "";
}
#endif

// The exported functions this test calls, looked up in a library opened by path.
struct Library {
    void* handle = nullptr;
    decltype(&zarvik_REGISTRATION) registration = nullptr;
    decltype(&zarvik_RESET_CARD) reset_card = nullptr;
    decltype(&zarvik_ENABLE_RINT) enable_rint = nullptr;
    decltype(&zarvik_RINT_WAIT) rint_wait = nullptr;

    bool open() {
        handle = load();
        if (handle == nullptr) return false;
        registration = look_up<decltype(registration)>("zarvik_REGISTRATION");
        reset_card = look_up<decltype(reset_card)>("zarvik_RESET_CARD");
        enable_rint = look_up<decltype(enable_rint)>("zarvik_ENABLE_RINT");
        rint_wait = look_up<decltype(rint_wait)>("zarvik_RINT_WAIT");
        return registration && reset_card && enable_rint && rint_wait;
    }
    template <typename F>
    F look_up(const char* name) const {
        return reinterpret_cast<F>(symbol(handle, name));
    }
};

class Unload : public ::testing::Test {
  protected:
    void SetUp() override {
        vslot::reset_all();
        for (auto& device : devices) device = std::make_shared<vslot::ScriptedDevice>();
        vslot::plug(1, devices[0]);
        vslot::plug(2, devices[1]);
    }
    void TearDown() override { vslot::reset_all(); }

    void raise(uint8_t slot, uint8_t code) {
        devices[slot - 1]->set_cell(zarvik::wire::SEQ_DIRECT, zarvik::wire::kInterruptCodeCell,
                                    code);
        vslot::raise_interrupt(slot);
    }

    std::shared_ptr<vslot::ScriptedDevice> devices[2];
};

TEST_F(Unload, EndsEveryInterruptThreadBeforeTheLibraryIsGone) {
    ASSERT_FALSE(loaded());
    Library library;
    ASSERT_TRUE(library.open()) << load_error();
    ASSERT_EQ(library.registration(0, 1), 1);
    ASSERT_EQ(library.registration(1, 2), 1);
    ASSERT_EQ(library.enable_rint(0), 1);
    ASSERT_EQ(library.enable_rint(1), 1);
    raise(1, 0x04);
    EXPECT_EQ(library.rint_wait(0, 0x04, 0), 0x04);
    // Card 1's reception ends with its slot still registered: its thread still waits.
    library.reset_card(1);
    EXPECT_EQ(threads::interrupt_threads(), 2);

    ASSERT_TRUE(unload(library.handle));
    EXPECT_FALSE(loaded());
    EXPECT_EQ(threads::interrupt_threads_settled_at(0), 0);

    // Interrupts after the unload reach no code of the library.
    raise(1, 0x01);
    raise(2, 0x01);

    // A fresh load starts from fresh records and receives again.
    Library again;
    ASSERT_TRUE(again.open()) << load_error();
    ASSERT_EQ(again.registration(0, 1), 1);
    ASSERT_EQ(again.enable_rint(0), 1);
    raise(1, 0x10);
    EXPECT_EQ(again.rint_wait(0, 0x10, 0), 0x10);
    ASSERT_TRUE(unload(again.handle));
    EXPECT_EQ(threads::interrupt_threads_settled_at(0), 0);
}

}  // namespace
