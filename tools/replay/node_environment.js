// driftelle-replay.js under node: the program sees node's own environment
// (TMPDIR for the temporary root of a run without --root), as the tool on
// Linux sees its own, rather than the few made-up variables Emscripten
// gives a program otherwise.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function() {
  for (var name in process.env) ENV[name] = process.env[name];
});
