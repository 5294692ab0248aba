# Writes the messages' .proto (IN) to OUT for the lite protobuf run time: the same
# messages, compiled so that the driver registers nothing in the process-wide registry.
file(READ ${IN} text)
file(WRITE ${OUT} "${text}\n// Added for the driver qeltcp.\noption optimize_for = LITE_RUNTIME;\n")
