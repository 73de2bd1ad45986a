; Quorvel's serial bootloader for the PIC18F4520 and its family
; (PIC18F2410/2420/2510/2520/4410/4420/4510/4520: 64-byte erase blocks,
; 32-byte write rows, the same oscillator block and EUSART).
;
; How it works
;   After a reset it runs the internal 8 MHz oscillator through the x4 PLL, so
;   the chip executes 8 million instructions a second. The EUSART runs its
;   16-bit baud generator in high-speed mode, which makes a line speed of
;   8000000 / (divisor + 1): the divisor that the PC sends with 'B' goes into
;   SPBRGH:SPBRG as it is.
;
;   It greets with "Ok" and a line feed at 1200 baud and waits about a second
;   for ESC. ESC is answered with 'q' and the command loop starts; without it
;   the application starts at 0x0800.
;
;   Command loop, strictly one command at a time:
;     PC: ESC              chip: 'z'
;     PC: letter, value high, value low, last byte
;     chip: the letter (acknowledgement), the data phase, the letter in lower case
;
;     'B' divisor, 0       'B' 'b', then the new speed
;     'Y' address, 0       'Y', erase of the 64-byte block holding the address, 'y'
;     'P' address, n       'P', n data bytes from the PC, written from the address on, 'p'
;     'T' address, n       'T', n bytes read from the address on, 't'
;     'S' 0, upper         'S' 's': bits 16..23 of the addresses that follow
;     'C'                  'C' as soon as the letter is in, then the application
;     'V', 'X', 'H'        the fast transfer: see fast.inc
;   Between commands every byte but ESC is ignored; ESC where a letter is due is
;   prompted again; an unknown letter is answered with '?' after its frame.
;
;   Its own area, 0x0000..0x07FF, is never erased or written, and neither is
;   anything outside the first 64 KiB of program memory (the configuration
;   words, the ID locations): 'Y' and 'P' there are acknowledged and completed
;   as usual and change nothing, so that the PC's read-back shows it.
;
;   A 'P' command's bytes are all taken in before anything is written, because
;   the CPU stalls for each row write while the PC goes on sending.
;
; The application
;   Reset at 0x0800, high-priority interrupt at 0x0808, low-priority at 0x0818.
;   It starts with the oscillator as above (32 MHz) and the EUSART off, as after
;   a reset; interrupts are off. The configuration words are this file's.
;
; Build: gpasm -p 18f4520 -o bootloader-18f4520.hex bootloader.asm

        #include <p18cxxx.inc>

        ; The family: the parts with data EEPROM, and those without, whose
        ; headers leave out the flash controls and count their addresses as
        ; unused; those parts have them at the same addresses all the same.
        ifdef   __18F2420
        #define FAMILY_PART
        endif
        ifdef   __18F2520
        #define FAMILY_PART
        endif
        ifdef   __18F4420
        #define FAMILY_PART
        endif
        ifdef   __18F4520
        #define FAMILY_PART
        endif
        ifdef   __18F2410
        #define FLASH_CONTROLS_UNNAMED
        endif
        ifdef   __18F2510
        #define FLASH_CONTROLS_UNNAMED
        endif
        ifdef   __18F4410
        #define FLASH_CONTROLS_UNNAMED
        endif
        ifdef   __18F4510
        #define FLASH_CONTROLS_UNNAMED
        endif

        ifdef   FLASH_CONTROLS_UNNAMED
        #define FAMILY_PART
        errorlevel -219
EECON1          equ     0xFA6
EECON2          equ     0xFA7
WREN            equ     2
WR              equ     1
        endif

        ifndef  FAMILY_PART
        error   "This bootloader serves the PIC18F2410/2420/2510/2520/4410/4420/4510/4520"
        endif

        ; Every register and variable used is in the access bank.
        errorlevel -302, -1301

        ; Internal oscillator block, RA6 and RA7 as ports; the PLL is switched on by
        ; the code. Brown-out reset at about 4.3 V, where the part still runs at 32 MHz.
        ; No watchdog (the application may start it with SWDTEN), MCLR as reset,
        ; PORTB digital after reset, no low-voltage programming, no extended
        ; instruction set. Code and write protection stay erased (off).
        CONFIG  OSC = INTIO67, FCMEN = OFF, IESO = OFF
        CONFIG  PWRT = ON, BOREN = SBORDIS, BORV = 1
        CONFIG  WDT = OFF, WDTPS = 32768
        CONFIG  CCP2MX = PORTC, PBADEN = OFF, LPT1OSC = OFF, MCLRE = ON
        CONFIG  STVREN = ON, LVP = OFF, XINST = OFF, DEBUG = OFF

APP_START       equ     0x0800          ; the application's reset vector
APP_HIGH_ISR    equ     0x0808          ; its high-priority interrupt vector
APP_LOW_ISR     equ     0x0818          ; its low-priority interrupt vector

ROW_SIZE        equ     .32             ; bytes of one flash write (holding registers)
GREETING_DIVISOR equ    .6665           ; 8000000 / 1200 - 1
PLL_LOCK_LOOPS  equ     .27             ; 27 x 768 cycles: 2.6 ms at 32 MHz, over the 2 ms lock
GREETING_LOOPS  equ     .24             ; 24 x 327680 cycles: 0.98 s at 32 MHz

ESC             equ     0x1B            ; attention: the PC wants the prompt
PROMPT          equ     'z'             ; ready for a command letter
ANSWERED        equ     'q'             ; the greeting was answered, commands follow
UNKNOWN         equ     '?'             ; a letter that names no command

EECON1_ERASE    equ     b'10010100'     ; EEPGD, FREE, WREN: erase a flash block
EECON1_WRITE    equ     b'10000100'     ; EEPGD, WREN: write the holding registers

        cblock  0x00                    ; access RAM
        letter                          ; the command letter
        value_h                         ; the command's value, high byte
        value_l                         ; the command's value, low byte
        last                            ; the command's last byte
        addr_upper                      ; bits 16..23 of the addresses, from 'S'
        count                           ; bytes still to come, to write or to send
        lead                            ; 0xFF bytes before the data in its first row
        loop0, loop1, loop2             ; delay counters
        endc

BUFFER          equ     0x100           ; a 'P' command's data, up to 255 bytes (bank 1)

;------------------------------------------------------------------------------
; Vectors: the reset enters the bootloader, the interrupts belong to the
; application.

        org     0x0000
        goto    start

        org     0x0008
        goto    APP_HIGH_ISR

        org     0x0018
        goto    APP_LOW_ISR

;------------------------------------------------------------------------------
; Start: clock, serial port, greeting, and a second's wait for ESC.

start:
        movlw   b'01110000'             ; IRCF = 8 MHz, SCS = the primary clock,
        movwf   OSCCON                  ; which CONFIG1H makes the internal block
        bsf     OSCTUNE, PLLEN          ; x4
wait_clock:
        btfss   OSCCON, IOFS            ; the 8 MHz are stable
        bra     wait_clock
        movlw   PLL_LOCK_LOOPS
        movwf   loop1
        clrf    loop0
wait_pll:
        decfsz  loop0, f                ; 256 x 3 cycles
        bra     wait_pll
        decfsz  loop1, f
        bra     wait_pll

        clrf    addr_upper
        movlw   b'00001000'             ; BRG16: the 16-bit baud generator
        movwf   BAUDCON
        movlw   high GREETING_DIVISOR
        movwf   SPBRGH
        movlw   low GREETING_DIVISOR
        movwf   SPBRG
        movlw   b'00100100'             ; TXEN, BRGH, asynchronous
        movwf   TXSTA
        movlw   b'10010000'             ; SPEN, CREN; with TRISC<7:6> set after a
        movwf   RCSTA                   ; reset the EUSART drives its own pins

        movlw   'O'
        rcall   send
        movlw   'k'
        rcall   send
        movlw   0x0A
        rcall   send

        movlw   GREETING_LOOPS
        movwf   loop2
        clrf    loop1
        clrf    loop0
greeting_window:
        btfsc   PIR1, RCIF              ; 5 cycles a turn without a byte
        bra     greeting_byte
        decfsz  loop0, f
        bra     greeting_window
        decfsz  loop1, f
        bra     greeting_window
        decfsz  loop2, f
        bra     greeting_window
        bra     run_application

greeting_byte:
        rcall   receive                 ; anything but ESC leaves the window running
        xorlw   ESC
        bnz     greeting_window
        movlw   ANSWERED
        rcall   send

;------------------------------------------------------------------------------
; The command loop.

command_loop:
        rcall   receive
        xorlw   ESC
        bnz     command_loop
prompt:
        movlw   PROMPT
        rcall   send
        rcall   receive
        movwf   letter
        xorlw   ESC
        bz      prompt
        movf    letter, W
        xorlw   'C'
        bz      run_command             ; 'C' does not wait for the rest of its frame

        rcall   receive
        movwf   value_h
        rcall   receive
        movwf   value_l
        rcall   receive
        movwf   last

        movf    letter, W
        xorlw   'B'
        bz      set_speed
        movf    letter, W
        xorlw   'Y'
        bz      erase_block
        movf    letter, W
        xorlw   'P'
        bz      program_row
        movf    letter, W
        xorlw   'T'
        bz      read_back
        movf    letter, W
        xorlw   'S'
        bz      set_upper
        bra     fast_dispatch           ; 'V', 'X', 'H' (fast.inc), or unknown
unknown_command:
        movlw   UNKNOWN
        rcall   send
        bra     command_loop

; 'B': the completion goes out at the old speed; the new divisor is loaded once
; its stop bit has left the shift register.
set_speed:
        movlw   'B'
        rcall   send
        movlw   'b'
        rcall   send
        rcall   flush
        movff   value_h, SPBRGH
        movff   value_l, SPBRG
        bra     command_loop

; 'S': the upper address byte for the commands that follow.
set_upper:
        movlw   'S'
        rcall   send
        movff   last, addr_upper
        movlw   's'
        rcall   send
        bra     command_loop

; 'Y': erase the block that holds the address.
erase_block:
        movlw   'Y'
        rcall   send
        rcall   point_at_value
        rcall   writable
        bnc     erase_done
        movlw   EECON1_ERASE
        movwf   EECON1
        rcall   start_write
erase_done:
        movlw   'y'
        rcall   send
        bra     command_loop

; 'P': take the data in, then write it row by row. Each row is filled whole:
; the cells before the address and after the data get 0xFF, which leaves them
; as they are, since a write only clears bits.
program_row:
        movlw   'P'
        rcall   send
        lfsr    FSR0, BUFFER
        movf    last, W
        movwf   count
        bz      program_done
program_receive:
        rcall   receive
        movwf   POSTINC0
        decfsz  count, f
        bra     program_receive

        rcall   point_at_value
        movf    TBLPTRL, W
        andlw   ROW_SIZE - 1
        movwf   lead
        movlw   ~(ROW_SIZE - 1)
        andwf   TBLPTRL, f              ; the row's first cell
        tblrd*-                         ; one before it: every byte goes in with a
        movff   last, count             ; pre-increment, so that TBLPTR stays in the
        lfsr    FSR0, BUFFER            ; row that the write takes from it
program_byte:
        movlw   0xFF
        tstfsz  lead
        bra     program_lead
        tstfsz  count
        bra     program_data
        bra     program_latch
program_lead:
        decf    lead, f
        bra     program_latch
program_data:
        decf    count, f
        movf    POSTINC0, W
program_latch:
        movwf   TABLAT
        tblwt+*
        movf    TBLPTRL, W
        andlw   ROW_SIZE - 1
        xorlw   ROW_SIZE - 1
        bnz     program_byte
        rcall   writable                ; the row is complete
        bnc     program_next
        movlw   EECON1_WRITE
        movwf   EECON1
        rcall   start_write
program_next:
        tstfsz  count
        bra     program_byte
program_done:
        movlw   'p'
        rcall   send
        bra     command_loop

; 'T': send the bytes from the address on.
read_back:
        movlw   'T'
        rcall   send
        rcall   point_at_value
        movf    last, W
        movwf   count
        bz      read_done
read_byte:
        tblrd*+
        movf    TABLAT, W
        rcall   send
        decfsz  count, f
        bra     read_byte
read_done:
        movlw   't'
        rcall   send
        bra     command_loop

; 'C': acknowledge, then leave the chip to the application with the serial port
; as a reset leaves it; what is still on its way from the PC is dropped.
run_command:
        movlw   'C'
        rcall   send
run_application:
        rcall   flush
        clrf    RCSTA
        clrf    TXSTA
        clrf    BAUDCON
        clrf    SPBRGH
        clrf    SPBRG
        goto    APP_START

        #include "fast.inc"

;------------------------------------------------------------------------------
; Subroutines.

; TBLPTR := addr_upper : value high : value low.
point_at_value:
        movff   addr_upper, TBLPTRU
        movff   value_h, TBLPTRH
        movff   value_l, TBLPTRL
        return

; Carry set when TBLPTR lies in program memory above the bootloader and below
; 64 KiB, where erasing and writing are allowed.
writable:
        movf    TBLPTRU, W
        bnz     not_writable
        movlw   high APP_START
        subwf   TBLPTRH, W              ; no borrow (carry set) when TBLPTRH >= 0x08
        return
not_writable:
        bcf     STATUS, C
        return

; The unlock sequence and WR with EECON1 set up; the CPU stalls until the erase
; or write is done. Interrupts are never enabled here.
start_write:
        movlw   0x55
        movwf   EECON2
        movlw   0xAA
        movwf   EECON2
        bsf     EECON1, WR
        nop
        bcf     EECON1, WREN
        return

; Send W once the transmit register is free.
send:
        btfss   PIR1, TXIF
        bra     send
        movwf   TXREG
        return

; Wait until everything sent has left the line: the transmit register has been
; taken over and the shift register is empty.
flush:
        btfss   PIR1, TXIF
        bra     flush
        nop
flush_shift:
        btfss   TXSTA, TRMT
        bra     flush_shift
        return

; The next received byte in W. An overrun stops the receiver until it is
; restarted, so that is done here; the bytes lost are the PC's to notice.
receive:
        btfsc   RCSTA, OERR
        bra     receive_restart
        btfss   PIR1, RCIF
        bra     receive
        movf    RCREG, W
        return
receive_restart:
        bcf     RCSTA, CREN
        bsf     RCSTA, CREN
        bra     receive

        end
