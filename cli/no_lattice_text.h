#pragma once
// Why a picture has no lattice, as the command line says it: the windows'
// key for fringes along a line is measure's --profile here.

#include <string>

std::string NoLatticeText(const std::string& reason);
