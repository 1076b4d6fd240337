# Code that runs from work RAM and is rewritten there: a function the start-up copies to IWRAM
# is called once a frame, and for a stretch of frames the cartridge changes one of its
# instructions, then puts it back. What it sums is what the interpreter would sum only when
# native code for the copy stops while those bytes differ.
tolvane_cartridge(code_patch TITLE "CODEPATCH" CODE "TCPT" SAVE sram
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/code_patch.s)
