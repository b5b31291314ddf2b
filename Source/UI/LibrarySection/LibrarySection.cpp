#include "UI/LibrarySection/LibrarySection.h"

LibrarySection::LibrarySection(ApplicationState&)
    : ImagePanel("background_library_panel.png")
{
    setName("LibrarySection");
}

LibrarySection::~LibrarySection() = default;
