#pragma once
// Realistic demo declarations: goods with consistent VAT and excise
// arithmetic, every status, dates on both sides of the 2016 denomination,
// section 3 and additional sheets.
#include <functional>

namespace velaris::server {

// Adds count declarations (deterministic for a seed). withDocuments false
// stores a short document (for very large benchmark sets).
int generateDemoDeclarations(int count, unsigned seed, bool withDocuments = true,
                             const std::function<void(int)> &progress = {});

} // namespace velaris::server
