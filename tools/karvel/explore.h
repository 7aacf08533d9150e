// `karvel explore`: plays the sample application as a careless user on a bad network and proves what
// breaks. Each run signs on to a sample of its own (its store a copy of one made at the start) behind the
// fault proxy and, step by step, picks a gesture among what the window shows now and lets be done: fields
// clicked, typed into and keyed, their popups, list cells and headings, trees, tabs, the toolbar, menus,
// buttons, Back and Forward, addresses typed. The seed picks the gestures, weighted toward what users do,
// and, unless the network is "none", faults of the network ahead of some of them. Every step is a karvel
// step line, so that a run is a step file.
//
// After every step it checks what must always hold: the step ended within its bound; the client is not
// busy with nothing on its way; what the user typed into a record is in the sample's store, or the
// client still shows it or told the user; a field of a bounded pick list holds one of its entries; a view
// change works (now and then, and at the end of a run); and on a sound network no error shows but the
// sample's answers to what the user got wrong. A finding is shrunk (delta debugging over the run's
// gestures, replayed as `karvel --steps` would) within a budget of its own and written to a folder of its
// own: its seed, the shrunk step file, the run's step file, the client's trace log and the last pictures.
// Findings of one kind are reported once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {
class HeadlessBackend;
}

namespace karvel {

struct ExploreOptions {
    uint64_t seed = 1;
    // The most gestures a run plays before the next run (the next seed) starts.
    int steps = 300;
    // The runs (seeds `seed`, `seed` + 1, ...) played; 0 for as many as `minutes` allow. The minutes end
    // the exploration either way.
    int runs = 0;
    // The time of the exploration, shrinking aside.
    double minutes = 2;
    // The time all findings together may spend shrinking; below 0, a quarter of `minutes` (at least one).
    double shrinkMinutes = -1;
    // The network of each run in turn: "none", "net" (what a network does) or "hostile" (a server that
    // also answers wrongly).
    std::vector<std::string> faults{"none"};
    std::filesystem::path out = "karvel-explore";
    // A step that takes longer is a finding, whatever the server did.
    int stepBoundSeconds = 20;
    // The sample users' password.
    std::string password;
};

// Explores; answers the number of findings, or -1 when the exploration could not start.
int Explore(platform::HeadlessBackend& backend, const ExploreOptions& options);

// The client's request time-outs the explorer's sessions run with (8 s without traffic, 15 s a request),
// unless the environment sets them: far below a step's bound, so that a server that stalls ends in an
// error within the step. A replay of a finding sets them too.
void SetExploreTimeouts();

}  // namespace karvel
