// window_bench_child: a unit for window_bench. Prints the events of `OrvelTool --headless
// --port NAME` for a unit at 2.42 with a blank configuration, at the pace of a unit with 2 ms
// of reply latency, and exits. Plain C++ with nothing to load, so that 32 of them starting at
// once cost the machine next to nothing: the benchmark measures the window, not the children.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

void Event(const std::string& json) {
    std::fputs((json + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The events of `OrvelTool --headless` for a unit at 2.42 with a blank configuration, at the
// pace of a unit with 2 ms of reply latency: the firmware's 1,873 blocks over about 5 s.
int ScriptedChild(int argc, char** argv) {
    const std::string port = argc > 3 ? argv[3] : "slot00";
    const std::string number = port.substr(port.size() >= 2 ? port.size() - 2 : 0);
    const std::string id = "4F52564C 53494D00 000000" + number;
    const auto sleepMs = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    const auto progress = [&](const char* step, int total, int spanMs) {
        Event(std::string(R"({"event":"step","step":")") + step + R"("})");
        for (int percent = 1; percent <= 100; ++percent) {
            sleepMs(spanMs / 100);
            Event(std::string(R"({"event":"progress","step":")") + step + R"(","done":)" +
                  std::to_string(total * percent / 100) + R"(,"total":)" + std::to_string(total) +
                  R"(,"percent":)" + std::to_string(percent) + "}");
        }
    };
    const auto unit = [&](const char* firmware) {
        Event(R"({"event":"log","text":"Orvel v4.1.)" + std::string(firmware) + R"(\nId: )" + id +
              R"(","red":false})");
        Event(R"({"event":"unit","unit_id":")" + id + R"(","hardware":4,"firmware":")" + firmware + R"("})");
    };
    Event(R"({"event":"start","port":")" + port + R"(","pid":)" + std::to_string(::getpid()) +
          R"(,"tool":"2.43.A"})");
    Event(R"({"event":"step","step":"identify"})");
    sleepMs(150);
    unit("2.42");
    progress("firmware", 1873, 5000);
    Event(R"({"event":"log","text":"Atualização concluída com sucesso!","red":false})");
    sleepMs(400);  // the unit restarts
    unit("2.43");
    progress("read", 5, 100);
    Event(R"({"event":"log","text":"Configuração inválida: substituída pelo padrão","red":true})");
    Event(R"({"event":"backup","path":"/nowhere/backup.orvcfg","stored":false,"error":"bench"})");
    progress("repair", 44, 200);
    progress("verify", 5, 100);
    Event(R"({"event":"result","result":"OK","reason":"","unit_id":")" + id +
          R"(","hardware":"4","firmware_before":"2.42","firmware_after":"2.43","configuration":"repaired",)"
          R"("config_xor8":"0x0E","config_sum32":"0x0001ABCD"})");
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return ScriptedChild(argc, argv); }
