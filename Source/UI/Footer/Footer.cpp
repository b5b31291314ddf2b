#include "UI/Footer/Footer.h"

Footer::Footer(ApplicationState&)
    : ImagePanel("background_footer_bar.png")
{
    setName("Footer");
}

Footer::~Footer()
{
    meterPoller.stopTimer();
}

void Footer::MeterPoller::timerCallback()
{
    if (footer.meterSource)
        footer.lastReading = footer.meterSource();
}
