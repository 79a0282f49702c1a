# The settings pages and dialogs: the applying-page framework, the settings dialogs, the plugin and
# BIOS selectors, folder pickers and the emulation pages; the front end's pictures.
set(quarn_gui_dialogs_sources
  AppImages.cpp
  ApplyingPanels.cpp
  BiosListPanel.cpp
  CpuPanels.cpp
  FolderPickers.cpp
  GamefixesPanel.cpp
  LogOptionsPanels.cpp
  PluginSelectorPanel.cpp
  SettingsDialogs.cpp
  SpeedhacksPanel.cpp
  VideoPanels.cpp)
list(TRANSFORM quarn_gui_dialogs_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
add_library(quarn_gui_dialogs STATIC ${quarn_gui_dialogs_sources})
target_link_libraries(quarn_gui_dialogs PUBLIC quarn_gui_log)
