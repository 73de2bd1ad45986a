; Quorvel's serial bootloader for the PIC18 families below, one source with a
; section per family: the clock, the serial pins, the write row, the
; configuration words.
;
;   family    parts                                   clock                 row
;   F4520     18F2410/2420/2510/2520/4410/4420/4510/4520
;                                                     internal 8 MHz x4 PLL  32
;   F2221     18F2221/2321/4221/4321                  internal 8 MHz x4 PLL   8
;   F4620     18F2515/2525/2610/2620/4515/4525/4610/4620
;                                                     internal 8 MHz x4 PLL  64
;   F1220     18F1220/1320                            8 MHz crystal x4 PLL    8
;   F4550     18F2455/2550/4455/4550                  8 MHz crystal, 96 MHz
;                                                     PLL / 3                32
;   K22       18F23K22..46K22, 18LF25K22..46K22       internal 16 MHz x4 PLL 64
;   F452      18F242/252/442/452                      18.432 MHz crystal      8
;   F458      18F248/258/448/458                      18.432 MHz crystal      8
;   F6520     18F6520                                 18.432 MHz crystal      8
;   F14K22    18F14K22                                internal 16 MHz x4 PLL 16
;
; Every part erases 64-byte blocks. The EUSART families run at 32 MHz, 8
; million instructions a second, but K22 and F14K22 at 64 MHz; the USART families F452,
; F458 and F6520 at 18.432 MHz.
;
; How it works
;   The EUSART runs its 16-bit baud generator in high-speed mode, which makes a
;   line speed of (instruction rate) / (SPBRGH:SPBRG + 1). At 8 million
;   instructions a second the divisor that the PC sends with 'B', made for
;   8000000 / (divisor + 1), goes into SPBRGH:SPBRG as it is; at 16 million it
;   becomes 2 x divisor + 1, the same speed. The USART of F452, F458 and F6520 has an
;   8-bit generator only, (clock) / (16 or 64 x (SPBRG + 1)): the divisor is
;   converted, SPBRG + 1 = (divisor + 1) x 0.144 in high-speed mode, x 0.036
;   in low-speed mode where that is above 256, rounded, which keeps every
;   speed from 1200 to 115200 within 0.7 % of 8000000 / (divisor + 1).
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
;   prompted again; an unknown letter is answered with '?'.
;
;   Its own area, 0x0000..0x07FF, is never erased or written, and neither is
;   anything at or above the end of the part's flash (the configuration words,
;   the ID locations, the device ID): 'Y' and 'P' there are acknowledged and
;   completed as usual and change nothing, so that the PC's read-back shows it.
;
;   A 'P' command's bytes are all taken in before anything is written, because
;   the CPU stalls for each row write while the PC goes on sending.
;
; The application
;   Reset at 0x0800, high-priority interrupt at 0x0808, low-priority at 0x0818.
;   It starts with the clock as above and the EUSART off, as after a reset;
;   interrupts are off. The configuration words are this file's.
;
; Build: gpasm -p 18f4520 -o bootloader-18f4520.hex bootloader.asm

        #include <p18cxxx.inc>

F4520           equ     1
F2221           equ     2
F4620           equ     3
F1220           equ     4
F4550           equ     5
K22             equ     6
F452            equ     7
F458            equ     8
F6520           equ     9
F14K22          equ     .10

; The part's family, its flash in KiB, whether it has data EEPROM, and its
; bytes of RAM.
serves  macro   chip, chip_family, kib, eeprom, ram
        ifdef   chip
FAMILY          set     chip_family
FLASH_BYTES     set     kib * .1024
HAS_EEPROM      set     eeprom
RAM_BYTES       set     ram
        endif
        endm

FAMILY          set     0
        serves  __18F2410, F4520, .16, 0, .768
        serves  __18F2420, F4520, .16, 1, .768
        serves  __18F2510, F4520, .32, 0, .1536
        serves  __18F2520, F4520, .32, 1, .1536
        serves  __18F4410, F4520, .16, 0, .768
        serves  __18F4420, F4520, .16, 1, .768
        serves  __18F4510, F4520, .32, 0, .1536
        serves  __18F4520, F4520, .32, 1, .1536
        serves  __18F2221, F2221, .4, 1, .512
        serves  __18F2321, F2221, .8, 1, .512
        serves  __18F4221, F2221, .4, 1, .512
        serves  __18F4321, F2221, .8, 1, .512
        serves  __18F2515, F4620, .48, 0, .3968
        serves  __18F2525, F4620, .48, 1, .3968
        serves  __18F2610, F4620, .64, 0, .3968
        serves  __18F2620, F4620, .64, 1, .3968
        serves  __18F4515, F4620, .48, 0, .3968
        serves  __18F4525, F4620, .48, 1, .3968
        serves  __18F4610, F4620, .64, 0, .3968
        serves  __18F4620, F4620, .64, 1, .3968
        serves  __18F1220, F1220, .4, 1, .256
        serves  __18F1320, F1220, .8, 1, .256
        serves  __18F2455, F4550, .24, 1, .2048
        serves  __18F2550, F4550, .32, 1, .2048
        serves  __18F4455, F4550, .24, 1, .2048
        serves  __18F4550, F4550, .32, 1, .2048
        serves  __18F23K22, K22, .8, 1, .512
        serves  __18F24K22, K22, .16, 1, .768
        serves  __18F25K22, K22, .32, 1, .1536
        serves  __18F26K22, K22, .64, 1, .3896
        serves  __18F43K22, K22, .8, 1, .512
        serves  __18F44K22, K22, .16, 1, .768
        serves  __18F45K22, K22, .32, 1, .1536
        serves  __18F46K22, K22, .64, 1, .3896
        serves  __18LF25K22, K22, .32, 1, .1536
        serves  __18LF26K22, K22, .64, 1, .3896
        serves  __18LF45K22, K22, .32, 1, .1536
        serves  __18LF46K22, K22, .64, 1, .3896
        serves  __18F242, F452, .16, 1, .768
        serves  __18F252, F452, .32, 1, .1536
        serves  __18F442, F452, .16, 1, .768
        serves  __18F452, F452, .32, 1, .1536
        serves  __18F248, F458, .16, 1, .768
        serves  __18F258, F458, .32, 1, .1536
        serves  __18F448, F458, .16, 1, .768
        serves  __18F458, F458, .32, 1, .1536
        serves  __18F6520, F6520, .32, 1, .2048
        serves  __18F14K22, F14K22, .16, 1, .512

        if      FAMILY == 0
        error   "This bootloader does not serve this part (see README.md for the parts it does)"
        endif

        ; The parts without data EEPROM have the flash controls all the same, at
        ; the same addresses; their headers leave them out and count the
        ; addresses as unused.
        if      !HAS_EEPROM
        errorlevel -219
EECON1          equ     0xFA6
EECON2          equ     0xFA7
WREN            equ     2
WR              equ     1
        endif

        ; Every register and variable used is in the access bank, but for
        ; ANSELC on the K22 parts.
        errorlevel -302, -1301

        ; The configuration words, for every family: no watchdog (the
        ; application may start it with SWDTEN where the part has it), MCLR as
        ; reset, power-up timer, brown-out reset at a voltage where the part
        ; still runs its top clock, PORTB digital after reset, no
        ; low-voltage programming, no extended instruction set. Code and write
        ; protection stay erased (off).
        if      FAMILY == F4520 || FAMILY == F4620
        ; Internal oscillator block, RA6 and RA7 as ports; the PLL is switched
        ; on by the code.
        CONFIG  OSC = INTIO67, FCMEN = OFF, IESO = OFF
        CONFIG  PWRT = ON, BOREN = SBORDIS, BORV = 1
        CONFIG  WDT = OFF, WDTPS = 32768
        CONFIG  CCP2MX = PORTC, PBADEN = OFF, LPT1OSC = OFF, MCLRE = ON
        CONFIG  STVREN = ON, LVP = OFF, XINST = OFF, DEBUG = OFF
        endif
        if      FAMILY == F2221
        ; As above, in these parts' own names.
        CONFIG  OSC = INTIO2, FCMEN = OFF, IESO = OFF
        CONFIG  PWRT = ON, BOR = ON, BORV = 1
        CONFIG  WDT = OFF, WDTPS = 32768
        CONFIG  CCP2MX = RC1, PBADEN = DIG, LPT1OSC = OFF, MCLRE = ON
        CONFIG  STVREN = ON, LVP = OFF, XINST = OFF, DEBUG = OFF
        endif
        if      FAMILY == F1220
        ; An 8 MHz crystal on OSC1/OSC2 through the x4 PLL: 32 MHz. The
        ; internal block has no PLL on these parts, and at its 8 MHz the
        ; divisors could not be kept.
        CONFIG  OSC = HSPLL, FSCM = OFF, IESO = OFF
        CONFIG  PWRT = ON, BOR = ON, BORV = 45
        CONFIG  WDT = OFF, WDTPS = 32768
        CONFIG  MCLRE = ON
        CONFIG  STVR = ON, LVP = OFF, DEBUG = OFF
        endif
        if      FAMILY == F4550
        ; An 8 MHz crystal: / 2 into the 96 MHz PLL (as USB needs it), which
        ; / 3 gives the CPU 32 MHz. The internal block has no PLL for the CPU.
        CONFIG  PLLDIV = 2, CPUDIV = OSC2_PLL3, USBDIV = 2
        CONFIG  FOSC = HSPLL_HS, FCMEN = OFF, IESO = OFF
        CONFIG  PWRT = ON, BOR = ON, BORV = 0, VREGEN = OFF
        CONFIG  WDT = OFF, WDTPS = 32768
        CONFIG  CCP2MX = ON, PBADEN = OFF, LPT1OSC = OFF, MCLRE = ON
        CONFIG  STVREN = ON, LVP = OFF, XINST = OFF, DEBUG = OFF
        endif
        if      FAMILY == K22
        ; Internal oscillator block, RA6 and RA7 as ports; 16 MHz and the PLL
        ; are switched on by the code.
        CONFIG  FOSC = INTIO67, PLLCFG = OFF, PRICLKEN = ON, FCMEN = OFF, IESO = OFF
        CONFIG  PWRTEN = ON, BOREN = SBORDIS, BORV = 285
        CONFIG  WDTEN = OFF, WDTPS = 32768
        CONFIG  CCP2MX = PORTC1, PBADEN = OFF, MCLRE = EXTMCLR
        CONFIG  STVREN = ON, LVP = OFF, XINST = OFF, DEBUG = OFF
        endif
        if      FAMILY == F14K22
        ; The same in this part's names; its brown-out voltages are lower.
        CONFIG  FOSC = IRC, PLLEN = OFF, PCLKEN = ON, FCMEN = OFF, IESO = OFF
        CONFIG  PWRTEN = ON, BOREN = SBORDIS, BORV = 30
        CONFIG  WDTEN = OFF, WDTPS = 32768
        CONFIG  HFOFST = OFF, MCLRE = ON
        CONFIG  STVREN = ON, LVP = OFF, BBSIZ = OFF, XINST = OFF, DEBUG = OFF
        endif

        if      FAMILY == F452 || FAMILY == F458 || FAMILY == F6520
        ; An 18.432 MHz crystal in HS mode: a clock that the 8-bit baud
        ; generator divides to every speed. No PLL (at x4 the generator could
        ; not reach 1200 baud).
        CONFIG  OSC = HS, OSCS = OFF
        CONFIG  PWRT = ON, BOR = ON, BORV = 45
        CONFIG  WDT = OFF, WDTPS = 128
        CONFIG  STVR = ON, LVP = OFF, DEBUG = OFF
        endif
        if      FAMILY == F452
        CONFIG  CCP2MUX = ON
        endif

APP_START       equ     0x0800          ; the application's reset vector
APP_HIGH_ISR    equ     0x0808          ; its high-priority interrupt vector
APP_LOW_ISR     equ     0x0818          ; its low-priority interrupt vector

        ; The 16-bit baud generator of the EUSART, or the USART's 8-bit one.
        if      FAMILY == F452 || FAMILY == F458 || FAMILY == F6520
BAUD_16BIT      equ     0
        else
BAUD_16BIT      equ     1
        endif

        ; Bytes of one flash write (holding registers).
        if      FAMILY == F2221 || FAMILY == F1220 || FAMILY == F452 || FAMILY == F458 || FAMILY == F6520
ROW_SIZE        equ     .8
        endif
        if      FAMILY == F4520 || FAMILY == F4550
ROW_SIZE        equ     .32
        endif
        if      FAMILY == F4620 || FAMILY == K22
ROW_SIZE        equ     .64
        endif
        if      FAMILY == F14K22
ROW_SIZE        equ     .16
        endif

        ; Instructions a second, in millions, and the timing built on them.
        if      FAMILY == K22 || FAMILY == F14K22
MIPS            equ     .16
GREETING_LOOPS  equ     .48             ; 48 x 327680 cycles: 0.98 s
        endif
        if      FAMILY == F452 || FAMILY == F458 || FAMILY == F6520
MIPS            equ     .4              ; 4.608
GREETING_LOOPS  equ     .14             ; 14 x 327680 cycles: 1.0 s
        endif
        ifndef  MIPS
MIPS            equ     .8
GREETING_LOOPS  equ     .24             ; 24 x 327680 cycles: 0.98 s
        endif
GREETING_DIVISOR equ    .6665           ; 8000000 / 1200 - 1, the PC's divisor
PLL_LOCK_LOOPS  equ     .27 * MIPS / .8 ; 27 x 768 cycles: 2.6 ms, over the 2 ms lock
        ; The USART's conversion: SPBRG + 1 = (divisor + 1) x factor / 65536,
        ; 18432000 / 16 / 8000000 = 0.144 in high-speed mode while that stays
        ; within 256 (divisor + 1 below 1778), else 0.036 in low-speed mode.
HIGH_SPEED_FACTOR equ   .9437
LOW_SPEED_FACTOR equ    .2359
HIGH_SPEED_LIMIT equ    .1778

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
        factor_h, factor_l              ; the 8-bit baud generator's conversion
        product1, product2, product3    ; bits 8..31 of its product
        endc

        ; A 'P' command's data, up to 255 bytes, in bank 1; the PIC18F1220 and
        ; 1320 have no bank 1, and take up to 224 bytes behind the variables of
        ; the command loop and of fast.inc (the PC sends one row of 8 at a time).
        if      FAMILY == F1220
BUFFER          equ     0x020
        else
BUFFER          equ     0x100
        endif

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
        if      FAMILY == F4520 || FAMILY == F2221 || FAMILY == F4620
        movlw   b'01110000'             ; IRCF = 8 MHz, SCS = the primary clock,
        movwf   OSCCON                  ; which CONFIG1H makes the internal block
        bsf     OSCTUNE, PLLEN          ; x4
wait_clock:
        btfss   OSCCON, IOFS            ; the 8 MHz are stable
        bra     wait_clock
        endif
        if      FAMILY == K22
        movlw   b'01110000'             ; IRCF = 16 MHz, SCS = the primary clock,
        movwf   OSCCON                  ; which CONFIG1H makes the internal block
        bsf     OSCTUNE, PLLEN          ; x4
wait_clock:
        btfss   OSCCON, HFIOFS          ; the 16 MHz are stable
        bra     wait_clock
        movlb   high ANSELC             ; RC6 and RC7 digital, for the EUSART
        bcf     ANSELC, ANSC6, BANKED
        bcf     ANSELC, ANSC7, BANKED
        movlb   0
        endif
        if      FAMILY == F14K22
        movlw   b'01110000'             ; IRCF = 16 MHz, SCS = the primary clock,
        movwf   OSCCON                  ; which CONFIG1H makes the internal block
        bsf     OSCTUNE, PLLEN          ; x4
wait_clock:
        btfss   OSCCON, HFIOFS          ; the 16 MHz are stable
        bra     wait_clock
        bcf     ANSELH, ANS11           ; RB5 (RX) digital; RB7 (TX) has no analog
        endif
        if      FAMILY == F4520 || FAMILY == F2221 || FAMILY == F4620 || FAMILY == K22 || FAMILY == F14K22
        movlw   PLL_LOCK_LOOPS
        movwf   loop1
        clrf    loop0
wait_pll:
        decfsz  loop0, f                ; 256 x 3 cycles
        bra     wait_pll
        decfsz  loop1, f
        bra     wait_pll
        endif
        ; With a crystal the chip holds itself in reset until the oscillator
        ; and the PLL run.
        if      !BAUD_16BIT
        bsf     LATC, 6                 ; TX an output, high: the line stays idle
        bcf     TRISC, 6                ; also when the USART is off again
        endif
        if      FAMILY == F1220
        bsf     ADCON1, PCFG5           ; RB1 (TX) and RB4 (RX) digital
        bsf     ADCON1, PCFG6
        endif

        clrf    addr_upper
        movlw   b'00100100'             ; TXEN, BRGH, asynchronous
        movwf   TXSTA
        if      BAUD_16BIT
        movlw   b'00001000'             ; BRG16: the 16-bit baud generator
        movwf   BAUDCTL
        endif
        movlw   high GREETING_DIVISOR
        movwf   value_h
        movlw   low GREETING_DIVISOR
        movwf   value_l
        rcall   load_divisor
        movlw   b'10010000'             ; SPEN, CREN; with its TRIS bits set after
        movwf   RCSTA                   ; a reset the EUSART drives its own pins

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
        rcall   load_divisor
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
        if      BAUD_16BIT
        clrf    BAUDCTL
        clrf    SPBRGH
        endif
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

; The baud generator for the PC's divisor in value_h:value_l, 8000000 /
; (divisor + 1): SPBRGH:SPBRG the divisor itself at 8 MIPS, 2 x divisor + 1 at
; 16; with the 8-bit generator SPBRG and BRGH as the conversion above gives them,
; (divisor + 1) x factor + 0x8000, bits 16..23, minus 1.
load_divisor:
        if      !BAUD_16BIT
        infsnz  value_l, f              ; divisor + 1
        incf    value_h, f
        bsf     TXSTA, BRGH
        movlw   high HIGH_SPEED_FACTOR
        movwf   factor_h
        movlw   low HIGH_SPEED_FACTOR
        movwf   factor_l
        movlw   low HIGH_SPEED_LIMIT
        subwf   value_l, W
        movlw   high HIGH_SPEED_LIMIT
        subwfb  value_h, W              ; a borrow (carry clear) below the limit
        bnc     convert
        bcf     TXSTA, BRGH
        movlw   high LOW_SPEED_FACTOR
        movwf   factor_h
        movlw   low LOW_SPEED_FACTOR
        movwf   factor_l
convert:
        movf    value_l, W              ; bits 8..15 of low x low
        mulwf   factor_l
        movff   PRODH, product1
        movf    value_h, W              ; bits 16..31 of high x high
        mulwf   factor_h
        movff   PRODL, product2
        movff   PRODH, product3
        movf    value_l, W              ; bits 8..23 of the cross terms
        mulwf   factor_h
        rcall   add_cross_term
        movf    value_h, W
        mulwf   factor_l
        rcall   add_cross_term
        movlw   0x80                    ; + 0x8000: rounded
        addwf   product1, f
        clrf    WREG
        addwfc  product2, f             ; at most 256: bits 24.. are not needed
        decf    product2, W
        movwf   SPBRG
        return
add_cross_term:
        movf    PRODL, W
        addwf   product1, f
        movf    PRODH, W
        addwfc  product2, f
        clrf    WREG
        addwfc  product3, f
        return
        endif
        if      BAUD_16BIT
        if      MIPS == .16
        bsf     STATUS, C
        rlcf    value_l, f
        rlcf    value_h, f
        endif
        movff   value_h, SPBRGH
        movff   value_l, SPBRG
        return
        endif

; Carry set when TBLPTR lies in program memory above the bootloader and below
; the end of the part's flash, where erasing and writing are allowed.
writable:
        movf    TBLPTRU, W
        bnz     not_writable
        if      FLASH_BYTES < 0x10000
        movlw   high FLASH_BYTES
        cpfslt  TBLPTRH                 ; on when TBLPTRH < the end's high byte
        bra     not_writable
        endif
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
