#pragma once
// The windowless mode's entry: `OrvelTool --headless --port NAME [--profile FILE] [--rotaval]`.
// Exit status: 0 OK, 1 ERRO, 2 bad usage, 3 no unit answered.
namespace orvel {

int RunHeadless(int argc, char* argv[]);

}  // namespace orvel
