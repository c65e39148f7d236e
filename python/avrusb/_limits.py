# avrusb's commands as the avrusb module offers them, and their ranges,
# from avrusb's command table (avrusb/CommandTable.cpp). Made by the build:
# do not edit; renew it with
#   cmake --build build/dev --target avrusb_renew_limits

# Each offered command: its name in the module (a method of Board, or
# the module's own function) and its parameters, in order.
OFFERED = {
    "list_boards": (),
    "mode": ("name",),
    "turn": ("direction", "rpm", "steps", "mode"),
    "stop": (),
    "servo": ("position",),
    "outputs": ("names", "pattern"),
    "echo": ("count", "seed"),
    "send": ("request", "value"),
}

# Board's own parameters, from the global options.
BOARD = ("device", "manufacturer", "product", "timeout_ms", "wait", "stop_at_end")

# Each parameter's range (low, high) or words, and its default: COMMAND_PARAMETER,
# BOARD_PARAMETER for Board's own.
BOARD_TIMEOUT_MS = (1, 600000)
BOARD_TIMEOUT_MS_DEFAULT = 5000
BOARD_WAIT = (0, 86400)
MODE_NAME = ("full", "half", "wave")
TURN_DIRECTION = ("left", "right")
TURN_RPM = (0, 100)
TURN_STEPS = (0, 100)
TURN_STEPS_DEFAULT = 48
TURN_MODE = ("full", "half", "wave")
TURN_MODE_DEFAULT = "full"
SERVO_POSITION = (0, 100)
OUTPUTS_NAMES = ("A+", "A-", "B+", "B-")
OUTPUTS_PATTERN = (0, 15)
ECHO_COUNT = (1, 1000000)
ECHO_COUNT_DEFAULT = 100
ECHO_SEED = (0, 4294967295)
SEND_REQUEST = (0, 255)
SEND_VALUE = (0, 65535)
