// The main thread's COM apartment: which answers of CoInitializeEx count as
// entered (and so are undone), each case on a fresh thread of its own.
#include "os/process/process_start.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <windows.h>

#include <thread>

namespace {

template <class Body>
void onNewThread(Body body) {
    std::thread thread(body);
    thread.join();
}

// A fresh thread becomes a single-threaded apartment; a second object on it is
// entered too (S_FALSE) and both are undone, so the thread ends up with no apartment.
TEST(ComApartment, EntersAndLeavesASingleThreadedApartment) {
    onNewThread([] {
        {
            const os::ComApartment outer;
            EXPECT_TRUE(outer.entered());
            {
                const os::ComApartment inner;
                EXPECT_TRUE(inner.entered());
            }
            APTTYPE type{};
            APTTYPEQUALIFIER qualifier{};
            ASSERT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
            // The first single-threaded apartment of a process is its main one.
            EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA) << type;
        }
        APTTYPE type{};
        APTTYPEQUALIFIER qualifier{};
        EXPECT_EQ(CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED);
    });
}

// A thread that is already multithreaded cannot change: not entered, nothing undone.
TEST(ComApartment, MultithreadedThreadIsNotEntered) {
    onNewThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        {
            const os::ComApartment apartment;
            EXPECT_FALSE(apartment.entered());
        }
        APTTYPE type{};
        APTTYPEQUALIFIER qualifier{};
        EXPECT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
        EXPECT_EQ(type, APTTYPE_MTA);
        CoUninitialize();
    });
}

}  // namespace
