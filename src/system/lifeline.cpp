#include "system/lifeline.h"

// The task and its once-only run, the same on every system; each system's
// lifeline.cpp holds the signals, the console and the boxes.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

namespace plat {
namespace {

std::string lifeline_program = "program";
std::function<void()> lifeline_task;
bool lifeline_ran = false;
std::terminate_handler previous_terminate = nullptr;

void OnTerminate() {
  RunLifeline();
  if (previous_terminate) previous_terminate();
  std::abort();
}

}  // namespace

void ArmLifeline(const std::string& program, std::function<void()> task) {
  lifeline_program = program;
  lifeline_task = std::move(task);
  lifeline_ran = false;
}

void DisarmLifeline() { lifeline_task = nullptr; }

void RunLifeline() {
  if (lifeline_ran || !lifeline_task) return;
  lifeline_ran = true;
  try {
    lifeline_task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", lifeline_program.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: the last save failed\n", lifeline_program.c_str());
  }
}

const std::string& LifelineProgram() { return lifeline_program; }

void RouteTerminateThroughLifeline() {
  if (!previous_terminate) previous_terminate = std::set_terminate(OnTerminate);
}

}  // namespace plat
