// The termios serial port.
