#include "base/da_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace velmora::da_thread {
namespace {

std::atomic<int> destruidos{0};

struct contador {
    int valor = 0;
    ~contador() { destruidos.fetch_add(1); }
};

// Each thread gets its own object, value-initialised, kept across calls and destroyed when the
// thread ends. (On Windows the object hangs off a thread key; the OCR threads of the Wine run
// in scripts/windows --teste are what crashed before.)
TEST(da_thread, cada_thread_tem_o_seu_e_ele_acaba_com_a_thread) {
    objeto<contador>().valor = 7;
    const int antes = destruidos.load();
    int visto_na_outra = -1;
    const contador* na_outra = nullptr;
    std::thread t([&] {
        visto_na_outra = objeto<contador>().valor;
        objeto<contador>().valor = 3;
        na_outra = &objeto<contador>();
        EXPECT_EQ(objeto<contador>().valor, 3);
    });
    t.join();
    EXPECT_EQ(visto_na_outra, 0);
    EXPECT_NE(na_outra, &objeto<contador>());
    EXPECT_EQ(destruidos.load(), antes + 1);
    EXPECT_EQ(objeto<contador>().valor, 7);
}

}  // namespace
}  // namespace velmora::da_thread
