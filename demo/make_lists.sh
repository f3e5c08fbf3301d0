#!/usr/bin/env bash
# Writes a synthetic diagnosis list KORA.DX (about 200 lines) and journal KORA.LOG (about
# 50 lines) into the directory $1, in the files' own formats: DOS text lines ended by
# CR LF and a Ctrl-Z after the last one. KORA.DX as the diagnoses editor saves it: a label
# padded to 40 characters, then a three-digit code, the lines in byte order. KORA.LOG in
# the order its lines were written, without trailing blanks. The data is made up.
set -eu
dir=$1
mkdir -p "$dir"

kinds=(Acute Chronic Recurrent Suspected Mild Severe "Follow-up of" "History of")
terms=("abdominal pain" anaemia "ankle sprain" asthma "back pain" bronchitis cellulitis
    conjunctivitis dermatitis diabetes dizziness eczema fatigue gastritis gout headache
    hypertension influenza insomnia "knee injury" laryngitis migraine "neck strain"
    otitis pharyngitis pneumonia sinusitis tendinitis tonsillitis urticaria)

{
    n=0
    for kind in "${kinds[@]}"; do
        for term in "${terms[@]}"; do
            n=$((n + 1))
            (( n % 6 == 0 )) && continue # about 200 of the 240 combinations
            printf '%-40s%03d\n' "$kind $term" $(( (n * 37) % 900 + 100 ))
        done
    done
} | LC_ALL=C sort | sed 's/$/\r/' > "$dir/KORA.DX"
printf '\032' >> "$dir/KORA.DX"

{
    actions=("Claim entered" "Claim changed" "Claim deleted" "Patient added" "Patient changed"
        "Referring doctor added" "Remittance posted" "Diskette written for OHIP")
    for i in $(seq 1 50); do
        day=$(( (i - 1) / 5 + 1 )) slot=$(( (i - 1) % 5 ))
        printf '%02d-03-%02d %02d:%02d  %-26s #%05d\r\n' 94 "$day" $(( 9 + slot * 2 )) \
            $(( (i * 13) % 60 )) "${actions[$(( (i * 7) % 8 ))]}" $(( 1000 + i * 17 )) |
            sed 's/ *\r$/\r/'
    done
    printf '\032'
} > "$dir/KORA.LOG"
