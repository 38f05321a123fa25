<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>qvfenc_extset</name>
    <message>
        <source>エンコード中です… %1/%2フレームを書き込みました。</source>
        <translation>Encoding... %1/%2 frames written.</translation>
    </message>
    <message>
        <source>目標サイズに合わせてエンコード中です… %1%</source>
        <translation>Encoding to the target size... %1%</translation>
    </message>
    <message>
        <source>目標サイズ</source>
        <translation>Target size</translation>
    </message>
    <message>
        <source>QVFファイルの上限サイズ（バイト数、またはK・M・G付き。例: 700K, 12M）。
空欄なら最高画質でエンコードします。</source>
        <translation>The largest size of the QVF file (bytes, or a number with K, M or G, e.g. 700K, 12M).
Leave it empty to encode at the best quality.</translation>
    </message>
    <message>
        <source>目標サイズは、バイト数か、K・M・Gを付けた数で指定してください。</source>
        <translation>Give the target size in bytes, or as a number with K, M or G.</translation>
    </message>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>デコードできない画像が%1枚あったため、直前の画像で代用しました。</source>
        <translation>%1 pictures could not be decoded; the picture before each was used in its place.</translation>
    </message>
    <message>
        <source>・%1</source>
        <translation>• %1</translation>
    </message>
    <message>
        <source>ほか%1枚</source>
        <translation>and %1 more</translation>
    </message>
    <message>
        <source>QVFファイルにエンコード</source>
        <translation>Encode to QVF</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>キャンセルしています…</source>
        <translation>Cancelling...</translation>
    </message>
    <message>
        <source>動画を調べています… %1%</source>
        <translation>Reading the video... %1%</translation>
    </message>
    <message>
        <source>エンコードできません。</source>
        <translation>Cannot encode.</translation>
    </message>
    <message>
        <source>QVFファイルを作成しました。</source>
        <translation>The QVF file has been made.</translation>
    </message>
    <message>
        <source>qvfshowで再生しますか？</source>
        <translation>Play it in qvfshow?</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>情報</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>qvfshowを起動できませんでした。</source>
        <translation>qvfshow could not be started.</translation>
    </message>
    <message>
        <source>キャンセルしました。</source>
        <translation>Cancelled.</translation>
    </message>
    <message>
        <source>エンコードできませんでした。</source>
        <translation>Encoding failed.</translation>
    </message>
    <message>
        <source>現在位置 %1</source>
        <translation>Position %1</translation>
    </message>
    <message>
        <source>FFmpeg で読めるビデオファイルではありません。</source>
        <translation>This is not a video file that FFmpeg can read.</translation>
    </message>
    <message>
        <source>このファイルには映像がありません。</source>
        <translation>This file has no video.</translation>
    </message>
    <message>
        <source>映像の大きさかフレームレートが読めません。</source>
        <translation>The size or the frame rate of the video cannot be read.</translation>
    </message>
    <message>
        <source>このビデオファイルを開けませんでした。</source>
        <translation>This video file could not be opened.</translation>
    </message>
    <message>
        <source>エンコード設定</source>
        <translation>Encoding settings</translation>
    </message>
    <message>
        <source>変換元ビデオ位置</source>
        <translation>Source position</translation>
    </message>
    <message>
        <source>変換元ビデオサイズ</source>
        <translation>Source size</translation>
    </message>
    <message>
        <source>出力先ビデオサイズ</source>
        <translation>Output size</translation>
    </message>
    <message>
        <source>明るさ</source>
        <translation>Brightness</translation>
    </message>
    <message>
        <source>開始時間</source>
        <translation>Start time</translation>
    </message>
    <message>
        <source>終了時間</source>
        <translation>End time</translation>
    </message>
    <message>
        <source>総時間</source>
        <translation>Duration</translation>
    </message>
    <message>
        <source>変換元フレームレート</source>
        <translation>Source frame rate</translation>
    </message>
    <message>
        <source>出力先フレームレート</source>
        <translation>Output frame rate</translation>
    </message>
    <message>
        <source>ビデオクリッピング</source>
        <translation>Crop</translation>
    </message>
    <message>
        <source>全体</source>
        <translation>Full</translation>
    </message>
    <message>
        <source>拡大</source>
        <translation>Zoom+</translation>
    </message>
    <message>
        <source>縮小</source>
        <translation>Zoom−</translation>
    </message>
    <message>
        <source>現在位置を</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>開始</source>
        <translation>In</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Out</translation>
    </message>
    <message>
        <source>に設定</source>
        <translation>here</translation>
    </message>
    <message>
        <source>ファイル (&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>拡張設定ファイルを保存 (&amp;S)</source>
        <translation>&amp;Save extended settings...</translation>
    </message>
    <message>
        <source>QVFファイルにエンコード (&amp;E)</source>
        <translation>&amp;Encode to QVF...</translation>
    </message>
    <message>
        <source>Exit (&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>ファイルサイズ試算 (&amp;O)</source>
        <translation>&amp;Estimate file size...</translation>
    </message>
    <message>
        <source>バージョン情報 (&amp;A)</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>アスペクト比 (W/H) %1</source>
        <translation>Aspect ratio (W/H) %1</translation>
    </message>
    <message>
        <source>保存できません。</source>
        <translation>Cannot save.</translation>
    </message>
    <message>
        <source>確認</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>出力</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>(絵がゆがみます)</source>
        <translation>(stretched)</translation>
    </message>
    <message>
        <source>エンコード中です。エンコードをキャンセルして終了しますか？</source>
        <translation>Encoding is in progress. Cancel it and quit?</translation>
    </message>
    <message>
        <source>動画を調べています…
%1
キーフレームの索引がないため、ファイル全体を読んでいます。</source>
        <translation>Reading the video...
%1
The file has no keyframe index, so all of it is being read.</translation>
    </message>
    <message>
        <source>最近使ったファイル (&amp;R)</source>
        <translation>&amp;Recent files</translation>
    </message>
    <message>
        <source>(なし)</source>
        <translation>(none)</translation>
    </message>
    <message>
        <source>現在の設定は保存されていません。<byte value="xd"/>
%1 を開くと、切り抜き・明るさ・範囲などの設定は失われます。<byte value="xd"/>
開きますか？</source>
        <translation>The current settings have not been saved.<byte value="xd"/>
Opening %1 discards the crop, brightness, range and other settings.<byte value="xd"/>
Open it?</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>エンコーダ出力サイズ</source>
        <translation>Encoder output size</translation>
    </message>
    <message>
        <source>計測中 %1/%2</source>
        <translation>Measuring %1/%2</translation>
    </message>
    <message>
        <source>ファイルサイズ試算</source>
        <translation>Estimate file size</translation>
    </message>
    <message>
        <source>現在の設定で、出力QVFの概算サイズを試算します。</source>
        <translation>Estimates the size of the QVF file that the current settings make.</translation>
    </message>
    <message>
        <source>25枚</source>
        <translation>25 frames</translation>
    </message>
    <message>
        <source>50枚</source>
        <translation>50 frames</translation>
    </message>
    <message>
        <source>100枚</source>
        <translation>100 frames</translation>
    </message>
    <message>
        <source>試算結果</source>
        <translation>Estimate</translation>
    </message>
    <message>
        <source>音声ストリーム</source>
        <translation>Audio stream</translation>
    </message>
    <message>
        <source>ビデオストリーム</source>
        <translation>Video stream</translation>
    </message>
    <message>
        <source>ファイルサイズ</source>
        <translation>File size</translation>
    </message>
    <message>
        <source>元ビデオファイルと同じフォルダに保存してください。</source>
        <translation>Save it in the folder of the source video.</translation>
    </message>
    <message>
        <source>拡張設定ファイルを保存しました。<byte value="xd"/>
%1<byte value="xd"/>
<byte value="xd"/>
このジョブは「ファイル」メニューの「QVFファイルにエンコード」でエンコードできます。コマンドラインでは元ビデオファイルではなく、この拡張設定ファイルを qvf encode に渡してください:<byte value="xd"/>
qvf encode &quot;%1&quot;</source>
        <translation>The extended settings have been saved.<byte value="xd"/>
%1<byte value="xd"/>
<byte value="xd"/>
This job is encoded by “Encode to QVF...” in the File menu. On the command line, give qvf encode this settings file instead of the source video:<byte value="xd"/>
qvf encode &quot;%1&quot;</translation>
    </message>
    <message>
        <source>計測中です… %1/%2フレームをチェックしました。</source>
        <translation>Measuring... %1/%2 frames checked.</translation>
    </message>
    <message>
        <source>走査完了。%1/%2フレームをチェックしました。</source>
        <translation>Done. %1/%2 frames checked.</translation>
    </message>
    <message>
        <source>%1 バイト（%2 MiB）</source>
        <translation>%1 bytes (%2 MiB)</translation>
    </message>
    <message>
        <source>目標サイズ %1にはできません。このジョブのムービーは最小でも約 %2になります。</source>
        <translation>The movie cannot be made as small as %1: for this job it takes at least about %2.</translation>
    </message>
    <message>
        <source>目標サイズに収めるため、音声のサンプリングレートを%1 Hzに下げました。</source>
        <translation>To reach the target size, the sound&apos;s sample rate was lowered to %1 Hz.</translation>
    </message>
    <message>
        <source>ファイルが%1で途切れているか壊れているため、そこで終わります。</source>
        <translation>The file is cut short or damaged at %1; the movie ends there.</translation>
    </message>
    <message>
        <source>%1 に書き込めません</source>
        <translation>Cannot write to %1</translation>
    </message>
    <message>
        <source>試算できませんでした。</source>
        <translation>The estimate failed.</translation>
    </message>
    <message>
        <source>試算できませんでした: %1</source>
        <translation>The estimate failed: %1</translation>
    </message>
    <message>
        <source>実機の見え方 (&amp;P)</source>
        <translation>Console &amp;preview</translation>
    </message>
    <message>
        <source>出力プレビューを、エンコードしたムービーが実機に映るとおりに表示します（P キー）</source>
        <translation>Shows the output preview as the encoded movie will look on the console (key P)</translation>
    </message>
</context>
<context>
    <name>qvfshow</name>
    <message>
        <source>対応していないバージョンです。</source>
        <translation>This version is not supported.</translation>
    </message>
    <message>
        <source>QVF0、QVF1、QVF2 のどの形式のムービーでもありません。</source>
        <translation>This is not a QVF0, QVF1 or QVF2 movie.</translation>
    </message>
    <message>
        <source>一時停止</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>再生</source>
        <translation>Playing</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Ended</translation>
    </message>
    <message>
        <source>くっきり拡大</source>
        <translation>Sharp pixels</translation>
    </message>
    <message>
        <source>なめらか拡大</source>
        <translation>Smooth scaling</translation>
    </message>
    <message>
        <source>音量 %1%</source>
        <translation>Volume %1%</translation>
    </message>
    <message>
        <source>消音</source>
        <translation>Muted</translation>
    </message>
    <message>
        <source>スナップショットを保存しました: %1</source>
        <translation>Snapshot saved: %1</translation>
    </message>
    <message>
        <source>スナップショットを保存できませんでした: %1</source>
        <translation>Could not save the snapshot: %1</translation>
    </message>
    <message>
        <source>このフォルダの最後のムービーです</source>
        <translation>This is the last movie in the folder</translation>
    </message>
    <message>
        <source>このフォルダの最初のムービーです</source>
        <translation>This is the first movie in the folder</translation>
    </message>
    <message>
        <source>再生／一時停止</source>
        <translation>Play / Pause</translation>
    </message>
    <message>
        <source>5 秒戻る</source>
        <translation>Back 5 s</translation>
    </message>
    <message>
        <source>5 秒進む</source>
        <translation>Forward 5 s</translation>
    </message>
    <message>
        <source>60 秒戻る</source>
        <translation>Back 60 s</translation>
    </message>
    <message>
        <source>60 秒進む</source>
        <translation>Forward 60 s</translation>
    </message>
    <message>
        <source>先頭へ</source>
        <translation>To the start</translation>
    </message>
    <message>
        <source>1 コマ進む（一時停止中）</source>
        <translation>Next frame (while paused)</translation>
    </message>
    <message>
        <source>1 コマ戻る（一時停止中）</source>
        <translation>Previous frame (while paused)</translation>
    </message>
    <message>
        <source>全画面表示の切り替え</source>
        <translation>Full screen on/off</translation>
    </message>
    <message>
        <source>全画面表示を終える</source>
        <translation>Leave full screen</translation>
    </message>
    <message>
        <source>等倍</source>
        <translation>Actual size (1×)</translation>
    </message>
    <message>
        <source>2 倍</source>
        <translation>2×</translation>
    </message>
    <message>
        <source>3 倍</source>
        <translation>3×</translation>
    </message>
    <message>
        <source>4 倍</source>
        <translation>4×</translation>
    </message>
    <message>
        <source>拡大</source>
        <translation>Zoom in</translation>
    </message>
    <message>
        <source>縮小</source>
        <translation>Zoom out</translation>
    </message>
    <message>
        <source>くっきり／なめらか拡大の切り替え</source>
        <translation>Sharp / smooth scaling</translation>
    </message>
    <message>
        <source>音量を下げる</source>
        <translation>Volume down</translation>
    </message>
    <message>
        <source>音量を上げる</source>
        <translation>Volume up</translation>
    </message>
    <message>
        <source>消音の切り替え</source>
        <translation>Mute on/off</translation>
    </message>
    <message>
        <source>スナップショットを保存</source>
        <translation>Save snapshot</translation>
    </message>
    <message>
        <source>次のムービー</source>
        <translation>Next movie</translation>
    </message>
    <message>
        <source>前のムービー</source>
        <translation>Previous movie</translation>
    </message>
    <message>
        <source>キー一覧</source>
        <translation>Keys</translation>
    </message>
    <message>
        <source>その時刻へ移る</source>
        <translation>Go to that time</translation>
    </message>
    <message>
        <source>シークバーをクリック／ドラッグ</source>
        <translation>Click / drag the seek bar</translation>
    </message>
</context>
<context>
    <name>qvfsplit</name>
    <message>
        <source>対応していないバージョンです。</source>
        <translation>This version is not supported.</translation>
    </message>
</context>
</TS>
