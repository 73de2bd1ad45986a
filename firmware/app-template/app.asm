; An application for Quorvel's bootloader: relocatable, for gplink with app.lkr.
;
; It prints a banner on the EUSART, then echoes every byte it receives, both
; from the receive interrupt, at 9600 baud, 8N1. It takes the clock that the
; bootloader leaves: FCY instructions a second, given by the Makefile (8000000
; on most parts, 16000000 on the K22 family, 4608000 on the PIC18F242 to 458
; and the PIC18F6520).
;
; Reset enters at 0x0800, the high-priority interrupt at 0x0808, the
; low-priority one at 0x0818. No CONFIG directives: the bootloader's
; configuration words stay.

        #include <p18cxxx.inc>

        errorlevel -302, -1301

        ifndef  FCY
        error   "FCY (instructions a second) is not set: build with make, or gpasm -D FCY=.8000000"
        endif

BAUD            equ     .9600
DIVISOR         equ     FCY / BAUD - 1  ; the EUSART's 16-bit baud generator, high speed

        udata_acs
delay0          res     1
delay1          res     1
delay2          res     1

reset_vector    code    0x0800
        goto    start

high_vector     code    0x0808
        goto    high_isr

low_vector      code    0x0818
        retfie

app_code        code

; A byte in, the same byte out. An overrun stops the receiver until it is
; restarted.
high_isr:
        btfsc   RCSTA, OERR
        bra     restart_receiver
        btfss   PIR1, RCIF
        retfie  FAST
        movf    RCREG, W
        movwf   TXREG
        retfie  FAST
restart_receiver:
        bcf     RCSTA, CREN
        bsf     RCSTA, CREN
        retfie  FAST

start:
        ifdef   BAUDCTL
        movlw   b'00001000'             ; BRG16
        movwf   BAUDCTL
        movlw   high DIVISOR
        movwf   SPBRGH
        movlw   low DIVISOR
        movwf   SPBRG
        else
        movlw   FCY / (.4 * BAUD) - 1   ; the USART's 8-bit generator: clock / 16 / (SPBRG + 1)
        movwf   SPBRG
        endif
        movlw   b'00100100'             ; TXEN, BRGH, asynchronous
        movwf   TXSTA
        movlw   b'10010000'             ; SPEN, CREN
        movwf   RCSTA

        ; About 0.1 s, so that the PC has its port at 9600 before the banner.
        movlw   FCY / .2560000
        movwf   delay2
        clrf    delay1
        clrf    delay0
pause:
        decfsz  delay0, f
        bra     pause
        decfsz  delay1, f
        bra     pause
        decfsz  delay2, f
        bra     pause

        movlw   upper banner
        movwf   TBLPTRU
        movlw   high banner
        movwf   TBLPTRH
        movlw   low banner
        movwf   TBLPTRL
print:
        tblrd*+
        movf    TABLAT, W
        bz      printed
wait_transmitter:
        btfss   PIR1, TXIF
        bra     wait_transmitter
        movwf   TXREG
        bra     print
printed:
        bsf     PIE1, RCIE              ; the echo from here on
        bsf     INTCON, PEIE
        bsf     INTCON, GIE
idle:
        bra     idle

banner:
        db      "Quorvel application template, echoing\r\n", 0

        end
