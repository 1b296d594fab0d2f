; fade.com: the desktop benchmark's workload for DOSBox, the work kelvra
; does while it fades a photograph with sound on a printer-port D/A
; converter: mode 13h, a picture over all 256 colours, the whole palette
; rewritten at every vertical retrace (a fade down and up again), and the
; timer at 8 kHz writing a byte to the D/A converter at 378h.
;
;   fade        fade and play until a key is pressed
;   fade w      the picture still, waiting for a key (no timer, no fade)
;
; Build: nasm -f bin -o fade.com fade.asm

        org 100h

PIT_DIVISOR     equ 149         ; 1,193,180 / 149 = 8007.9 interrupts a second
DAC_PORT        equ 378h

start:
        ; "w" anywhere on the command line: only wait.
        mov si, 81h
        mov cl, [80h]
        xor ch, ch
.args:  jcxz .mode
        lodsb
        or al, 20h
        cmp al, 'w'
        jne .next
        mov byte [waiting], 1
.next:  loop .args

.mode:  mov ax, 0013h
        int 10h

        ; The picture: gradients with a grain of noise, every index used.
        mov ax, 0A000h
        mov es, ax
        xor di, di
        xor dx, dx                      ; y
.row:   xor bx, bx                      ; x
.pixel: mov ax, bx
        shr ax, 1
        add ax, dx
        mov cx, [seed]                  ; 16-bit linear congruential noise
        imul cx, cx, 25173
        add cx, 13849
        mov [seed], cx
        mov cl, ch
        and cl, 0Fh
        add al, cl
        stosb
        inc bx
        cmp bx, 320
        jb .pixel
        inc dx
        cmp dx, 200
        jb .row

        ; The base palette: a warm ramp, 6-bit components.
        push cs
        pop es
        mov di, base
        xor bx, bx
.pal:   mov al, bl
        shr al, 2                       ; red 0..63
        stosb
        mov al, bl
        shr al, 3
        add al, 16                      ; green 16..47
        stosb
        mov al, 255
        sub al, bl
        shr al, 2                       ; blue 63..0
        stosb
        inc bl
        jnz .pal

        cmp byte [waiting], 0
        je .play
        mov byte [level], 63
        call write_palette
        xor ah, ah
        int 16h
        jmp quit

.play:  ; The timer: our own interrupt 8 at 8 kHz.
        cli
        xor ax, ax
        mov es, ax
        mov ax, [es:8 * 4]
        mov [old_int8], ax
        mov ax, [es:8 * 4 + 2]
        mov [old_int8 + 2], ax
        mov word [es:8 * 4], timer
        mov [es:8 * 4 + 2], cs
        mov al, 36h
        out 43h, al
        mov al, PIT_DIVISOR & 0FFh
        out 40h, al
        mov al, PIT_DIVISOR >> 8
        out 40h, al
        sti

.frame: ; Wait for the start of the next vertical retrace.
        mov dx, 3DAh
.inret: in al, dx
        test al, 8
        jnz .inret
.noret: in al, dx
        test al, 8
        jz .noret

        call write_palette
        ; One step of the fade, down to black and up again.
        mov al, [level]
        add al, [step]                  ; step is 1 or -1
        cmp al, 64
        jb .store
        neg byte [step]                 ; past 63 or below 0: turn back
        add al, [step]
        add al, [step]
.store: mov [level], al

        mov ah, 1
        int 16h
        jz .frame
        xor ah, ah
        int 16h

        ; Timer and vector back as they were.
        cli
        mov al, 36h
        out 43h, al
        xor al, al
        out 40h, al
        out 40h, al
        xor ax, ax
        mov es, ax
        mov ax, [old_int8]
        mov [es:8 * 4], ax
        mov ax, [old_int8 + 2]
        mov [es:8 * 4 + 2], ax
        sti

quit:   mov ax, 0003h
        int 10h
        mov ax, 4C00h
        int 21h

; All 256 colours, each component times level / 63.
write_palette:
        mov dx, 3C8h
        xor al, al
        out dx, al
        inc dx
        mov si, base
        mov cx, 768
        mov bl, [level]
.c:     lodsb
        mul bl
        mov bh, 63
        div bh
        out dx, al
        loop .c
        ret

; Interrupt 8: the next byte of a 1 kHz square wave to the D/A converter.
timer:  push ax
        push dx
        inc byte [cs:phase]
        mov al, [cs:phase]
        and al, 4
        jz .low
        mov al, 0FFh
.low:   mov dx, DAC_PORT
        out dx, al
        mov al, 20h
        out 20h, al
        pop dx
        pop ax
        iret

waiting db 0
level   db 0
step    db 1
phase   db 0
seed    dw 1
old_int8 dd 0
base    times 768 db 0
