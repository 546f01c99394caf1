#!/bin/sh
# Draws the sign-in screen's app icon and the first-run survey's clip with
# FFmpeg's own generators: nothing is downloaded. Run from the source root;
# it rewrites app/assets/icon/app_icon.png and app/assets/video/onboarding.mp4.
set -eu
out=app/assets
mkdir -p "$out/icon" "$out/video"

# A blue tile with a white ring and a red dot: the recording mark.
ffmpeg -v error -y -f lavfi -i "color=c=0x2563eb:s=256x256,format=rgb24" -frames:v 1 \
  -vf "geq=r='if(lt(hypot(X-128,Y-128),34),239,if(between(hypot(X-128,Y-128),62,80),255,37+40*Y/H))':\
g='if(lt(hypot(X-128,Y-128),34),68,if(between(hypot(X-128,Y-128),62,80),255,99+30*Y/H))':\
b='if(lt(hypot(X-128,Y-128),34),68,if(between(hypot(X-128,Y-128),62,80),255,235))'" \
  "$out/icon/app_icon.png"

# 3 s portrait clip, 540x960 at 24 fps: a drifting gradient with a pulsing
# ring, H.264 without B-frames plus a silent AAC track (the sheet starts muted).
ffmpeg -v error -y \
  -f lavfi -i "gradients=s=540x960:r=24:d=3:c0=0x1e3a8a:c1=0x2563eb:c2=0x7c3aed:n=3:speed=0.02" \
  -f lavfi -i "anullsrc=r=44100:cl=mono" -t 3 \
  -vf "geq=lum='if(between(hypot(X-270,Y-480),120+30*sin(2*PI*T),150+30*sin(2*PI*T)),235,lum(X,Y))':cb='cb(X,Y)':cr='cr(X,Y)',format=yuv420p" \
  -c:v libx264 -profile:v main -preset veryslow -crf 30 -bf 0 -g 24 -movflags +faststart \
  -c:a aac -b:a 32k -shortest "$out/video/onboarding.mp4"
