/*
 * Prefixes the reason with No lattice, turning the fringes reason into a pointer to --profile.
 */
#include "cli/no_lattice_text.h"

#include "logic/lattice_decision.h"

std::string NoLatticeText(const std::string& reason)
{
    if (reason == logic::kFringesReason)
        return "No lattice: these are fringes, not spots; measure them along a line with measure --profile X1,Y1,X2,Y2";
    return "No lattice: " + reason;
}
