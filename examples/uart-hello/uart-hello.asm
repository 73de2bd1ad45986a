; uart-hello: a PIC18F4520 application loaded above a 2 KiB bootloader.
;
; Once a second it toggles RD0 and sends "Hello from Quorvel example" over the
; EUSART (TX on RC6) at 1200 baud, 8 data bits, no parity, one stop bit.
;
; The bootloader owns 0x0000..0x07FF and the configuration words, so nothing is
; placed there and no CONFIG directive appears: the oscillator is switched to
; the 8 MHz internal block by the code itself. Reset enters at 0x0800, the high
; and low priority interrupts at 0x0808 and 0x0818.
;
; Rebuild: gpasm -p 18f4520 -o uart-hello.hex uart-hello.asm

        #include <p18f4520.inc>

        ; Every register used is in the access bank, so there is no bank to select
        ; and the access bank is the right default.
        errorlevel -302, -1301

; Timer0 counts Fosc/4 = 2 MHz through a 1:32 prescaler, 62500 counts a second.
TICK_PRELOAD    equ     .65536 - .62500

        cblock  0x00            ; access RAM
        flags                   ; bit 0: a second has passed
        endc

        org     0x0800
        goto    start

        org     0x0808
        goto    high_isr

        org     0x0818
        retfie

high_isr:
        btfss   INTCON, TMR0IF
        retfie  FAST
        bcf     INTCON, TMR0IF
        ; TMR0H is latched and taken over by the write to TMR0L.
        movlw   high TICK_PRELOAD
        movwf   TMR0H
        movlw   low TICK_PRELOAD
        movwf   TMR0L
        btg     LATD, 0
        bsf     flags, 0
        retfie  FAST

start:
        movlw   b'01110010'     ; 8 MHz internal block, system clock from it
        movwf   OSCCON
wait_clock:
        btfss   OSCCON, IOFS
        bra     wait_clock

        bcf     LATD, 0
        bcf     TRISD, 0

        ; 8 MHz / (64 * (103 + 1)) = 1201.9 baud
        clrf    BAUDCON
        clrf    SPBRGH
        movlw   .103
        movwf   SPBRG
        movlw   b'00100000'     ; transmitter on, asynchronous, low speed
        movwf   TXSTA
        bsf     TRISC, 6        ; the EUSART drives its pins when both are inputs
        bsf     TRISC, 7
        movlw   b'10000000'     ; serial port on
        movwf   RCSTA

        movlw   high TICK_PRELOAD
        movwf   TMR0H
        movlw   low TICK_PRELOAD
        movwf   TMR0L
        movlw   b'10000100'     ; on, 16-bit, internal clock, 1:32
        movwf   T0CON

        clrf    flags
        bcf     INTCON, TMR0IF
        bsf     INTCON, TMR0IE
        bsf     INTCON, GIE

main_loop:
        btfss   flags, 0
        bra     main_loop
        bcf     flags, 0
        rcall   send_greeting
        bra     main_loop

send_greeting:
        movlw   upper greeting
        movwf   TBLPTRU
        movlw   high greeting
        movwf   TBLPTRH
        movlw   low greeting
        movwf   TBLPTRL
next_char:
        tblrd*+
        movf    TABLAT, W
        bz      greeting_sent
        rcall   send_byte
        bra     next_char
greeting_sent:
        return

send_byte:
        btfss   PIR1, TXIF
        bra     send_byte
        movwf   TXREG
        return

greeting:
        db      "Hello from Quorvel example", 0x0D, 0x0A, 0

        end
