#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The maker's kit shares these records between all its panels, menus and popups. Hold one through
// juce::SharedResourcePointer: the first holder creates the instance, the last holder's release
// destroys it, and a later holder starts again from the values below. The fields are plain and
// writable; a write is seen by every holder of the same instance (the editor adjusts a few menu
// colours after building its menu).

// The kit's palette: 36 colours, the menu text proportion, 11 more colours. Colours without a role
// in this product's drawing are named by their position.
struct TDColors
{
    juce::Colour colour00{0xff000000u};
    juce::Colour menuBackground{0xff27282bu}; // burger menu body
    juce::Colour menuRim{0xff5e5e5eu};        // burger menu rim
    juce::Colour colour03{0xff141414u};
    juce::Colour colour04{0xff191919u};
    juce::Colour menuText{0xffe6e6e6u}; // menu entry text
    juce::Colour colour06{0xff8c8c8cu};
    juce::Colour menuSeparator{0xff414141u}; // lines between menu entries
    juce::Colour colour08{0xff131313u};
    juce::Colour colour09{0xff343434u};
    juce::Colour colour10{0xffe6e6e6u};
    juce::Colour colour11{0xffc8c8c8u};
    juce::Colour colour12{0xff969696u};
    juce::Colour colour13{0xff646464u};
    juce::Colour colour14{0xff000000u};
    juce::Colour colour15{0xff5c5c5cu};
    juce::Colour colour16{0xffe43131u};
    juce::Colour colour17{0xff7f0000u};
    juce::Colour colour18{0xff13c87cu};
    juce::Colour colour19{0xff2fb383u};
    juce::Colour colour20{0xffa9a9a9u};
    juce::Colour colour21{0xff2a2a2au};
    juce::Colour colour22{0xff373737u};
    juce::Colour colour23{0xffe43131u};
    juce::Colour colour24{0xff787878u};
    juce::Colour colour25{0xff646464u};
    juce::Colour colour26{0xff494949u};
    juce::Colour colour27{0xff646464u};
    juce::Colour colour28{0xff505050u};
    juce::Colour colour29{0xff414141u};
    juce::Colour colour30{0xff2d2d2du};
    juce::Colour colour31{0xffccccccu};
    juce::Colour colour32{0xff9a9a9au};
    juce::Colour menuItemDown{0xff464646u};  // menu entry background while pressed
    juce::Colour menuItemOver{0xff323232u};  // menu entry background under the mouse
    juce::Colour menuIndicator{0xfff80d1bu}; // indicator dot of a menu entry
    float menuTextHeightRatio = 0.45f;       // menu entry text height as a share of the entry height
    juce::Colour colour36{0xffef5350u};
    juce::Colour colour37{0xfff44336u};
    juce::Colour colour38{0xffe53935u};
    juce::Colour colour39{0xffe6e6e6u};
    juce::Colour colour40{0xff141414u};
    juce::Colour colour41{0xffa22d28u};
    juce::Colour colour42{0xff414141u};
    juce::Colour colour43{0xff464646u};
    juce::Colour colour44{0xff323232u};
    juce::Colour colour45{0xff282828u};
    juce::Colour colour46{0xff0a0a0au};
};

// The kit's fonts, each made from the embedded Montserrat files with the framework's default height
// (14). Copy one and set its height.
struct TDFonts
{
    TDFonts();

    juce::Font boldFont;
    juce::Font mediumFont;
    juce::Font regularFont;
    juce::Font lightFont;
    juce::Font lightFont2;
    juce::Font lightFont3;
};

// Component name, accessibility description and help text of the kit's menu entries and settings
// controls.
struct TDComponentNames
{
    struct Texts
    {
        juce::String name;
        juce::String description;
        juce::String helpText;
    };

    Texts close{"Close", "Close Window", "Press to close the current window."};
    Texts website{"tarneldigital.com", "Open the Tarnel Digital website",
                  "Opens the Tarnel Digital website to see the latest releases."};
    Texts mono{"Mono", "Mono mode", "Output audio as a mono signal."};
    Texts stereo{"Stereo", "Stereo mode",
                 "Output audio as a stereo signal. Useful when input is two different DI signals in stereo."};
    Texts highQuality{"High", "High Quality", "Use highest quality audio processing"};
    Texts normalQuality{"Normal (low CPU)", "Normal Quality",
                        "Use normal quality for processing and lower the CPU use"};
    Texts tooltipsOn{"Tooltips on", "Enable tooltips", "Enable tooltips for all controls"};
    Texts tooltipsOff{"Tooltips off", "Disable tooltips", "Disable tooltips for all controls"};
    juce::String tooltipTranslations{"Tooltip Translations"};
    Texts valuePopupsOn{"Value Popups on", "Enable Value Popups", "Enable Value Popups for all controls"};
    Texts valuePopupsOff{"Value Popups off", "Disable Value Popups", "Disable Value Popups for all controls"};
    Texts saveOgg{"ogg", "Save as ogg", "Save recordings in ogg format"};
    Texts saveWav{"wav", "Save as wav", "Save recordings in wav format"};
    Texts recordingFolder{"Recording folder", "Pick recording folder", "Choose where to save recordings"};
    Texts gateOn{"Gate On", "Enable gate", "Switches the input gate on"};
    Texts gateOff{"Gate off", "Disable gate", "Switches the input gate off"};
    Texts gateThreshold{
        "Gate Threshold", "Gate Threshold value",
        "Set at which point the gate is activated. Left is more relaxed, right is more aggressive."};
    Texts gateReset{"Gate Reset", "Reset gate to default", "Resets the gate threshold to factory setting."};
    Texts mute{"Mute", "Mute output", "Mutes output to prevent feedback loop if I/O is not set up properly."};
    Texts inputOutput{"Input / Output", "Adjust input, output settings",
                      "Adjust input and output settings, sampling rate, and buffer size"};
    Texts settings{"Settings", "Adjust general settings", "Adjust general audio settings"};
    Texts generalSettings{"Settings", "Adjust general settings", "Adjust general audio settings"};
    Texts gateSettings{"Gate Settings", "Adjust gate settings", "Set up input gate threshold"};
    Texts seeOurProducts{"See our products", "Check the latest releases from Tarnel Digital",
                         "Opens the Tarnel Digital website in a new browser window."};
    Texts userManual{"User Manual", "Open user manual", "Open the user manual in the default pdf reader."};
    Texts about{"About", "About window", "Genereal plugin information"};
};

// One of the kit's three images ("SettingsLogo", "MainMenu", "info"; exact case) through the
// framework's image cache; a null image for any other name.
juce::Image getTDImageFromAssets(const char* name);
