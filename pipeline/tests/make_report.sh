#!/usr/bin/env bash
# make_report.sh DIR [big5|utf8]: writes into DIR a LaTeX report in several files as a user would have
# it: report.tex (contents, three sections with Chinese titles, labels and references, a footnote, a
# table, mathematics, bold and emphasised Chinese, a citation), chapter2.tex read with \input, refs.bib
# with a Chinese title, and fig.eps beside them. The text is written here in UTF-8; with big5 (the
# default) iconv turns each file into Big5. Characters whose second Big5 byte is special to TeX stand in
# every part: 功許蓋 (\), 現程認 ({), 開陣破 (}), 年外業 (~), 回英 (^), 北起 (_).
set -euo pipefail
dir=$1
encoding=${2:-big5}
mkdir -p "$dir"
put() {
  if [ "$encoding" = big5 ]; then iconv -f UTF-8 -t BIG5 >"$dir/$1"; else cat >"$dir/$1"; fi
}
put report.tex <<'TEX'
% 一份報告：big5tex 的測試文件
\documentclass{article}
\usepackage{big5mark}
\usepackage{graphicx}
\begin{document}
\tableofcontents
\newpage
\section{緒論}\label{sec:intro}
本文介紹功能與許可，見第~\ref{sec:method}~節與表~\ref{tab:data}，並引用文獻~\cite{wang2020}。
這裡有一個註腳\footnote{註腳：現在開始，程式認得。}。
\textbf{粗體的中文字} 與 \emph{強調的中文字} 都在這裡。
數學式 $E = mc^2$ 與
\[ \sum_{i=1}^{n} i = \frac{n(n+1)}{2} \]
\newpage
\section{方法與北起}\label{sec:method}
\input{chapter2}
\begin{table}[h]
\centering
\begin{tabular}{|c|c|}
\hline
年份 & 業績 \\
\hline
2020 & 回報 \\
\hline
\end{tabular}
\caption{年度業績表}\label{tab:data}
\end{table}
\begin{figure}[h]
\centering
\includegraphics{fig}
\caption{開陣破的圖形}\label{fig:box}
\end{figure}
\newpage
\section{結論}\label{sec:end}
結論在第~\pageref{sec:end}~頁，圖~\ref{fig:box}~在第~\pageref{fig:box}~頁。
\bibliographystyle{plain}
\bibliography{refs}
\end{document}
TEX
put chapter2.tex <<'TEX'
% 第二個檔案
第二章的文字：衊讎鱒糴艫鷸，蓋外業英。見第~\ref{sec:intro}~節。

這一段在另一個檔案裡，讀者不會發現。
TEX
put refs.bib <<'TEX'
@book{wang2020,
  author = {Wang, Da-Ming},
  title = {{中文排版的研究}},
  publisher = {臺北書局},
  year = {2020}
}
TEX
cat >"$dir/fig.eps" <<'EPS'
%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 144 72
%%EndComments
0 0 144 72 rectfill
showpage
%%EOF
EPS
