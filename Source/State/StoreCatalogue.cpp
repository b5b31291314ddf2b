#include "State/StoreCatalogue.h"

StoreCatalogue::StoreCatalogue()
    : sharedState(std::make_shared<SharedState>())
{
}

StoreCatalogue::~StoreCatalogue()
{
    // A fetch still running sees the flag between its steps, stores nothing more and posts nothing.
    sharedState->cancelled.store(true);
}
